// The replay: this user's queued changes sent one at a time, in queue order, each under the
// Idempotency-Key of its first attempt. A change that reaches no decision stops the replay,
// which is tried again with back-off (and at once when the connection returns).
import { ServiceError } from '../../service';
import { describeChange, type ChangeRequest } from './kinds';
import { changeOf, type ChangeQueue } from './queue';
import { RetrySchedule, undecided, type Timers } from './retry';
import type { PendingChange } from './storage';

export type Transport = (request: ChangeRequest, idempotencyKey?: string) => Promise<unknown>;

export interface ReplayDeps {
  transport: Transport;
  /** Whether the system reports a connection. */
  online(): boolean;
  timers?: Timers;
  /** Heard after a replay that sent something. */
  onReplayed?(): void;
  /** Heard when the queue is empty after a replay. */
  onSynced?(): void;
  /** Whether a change sent directly is still on its way: the replay waits behind it. */
  busy?(): boolean;
}

type Outcome = 'sent' | 'refused' | 'unanswered' | 'stop';

export class Replayer {
  private syncing = false;
  private running: Promise<void> | null = null;
  private askedWait: number | null = null;
  private asked = false;
  private readonly retries: RetrySchedule;

  constructor(
    private readonly queue: ChangeQueue,
    private readonly deps: ReplayDeps,
  ) {
    this.retries = new RetrySchedule(() => void this.replay(), deps.timers);
  }

  isSyncing(): boolean {
    return this.syncing;
  }

  /** A change just queued got no decision: the queue is tried again after the usual wait. */
  retryLater(error: unknown): void {
    this.retries.stopped(error instanceof ServiceError ? error.retryAfterMs : null);
  }

  /** Whether a replay was asked for while a change was on its way (and forgets it). */
  askedWhileBusy(): boolean {
    const asked = this.asked;
    this.asked = false;
    return asked;
  }

  /** No try stays planned (the layer is put aside). */
  stop(): void {
    this.retries.cancel();
  }

  private async replayOne(record: PendingChange): Promise<Outcome> {
    const change = changeOf(record);
    try {
      const request = record.first_request ?? describeChange(change)[0]!;
      const answer = await this.deps.transport(request, record.client_op_id);
      if (change.kind === 'create' && record.first_request) {
        // Only a create from an earlier version, repeated as first sent, gets a uid of the
        // service's making: the changes behind it follow the task there.
        const uid = (answer as { uid?: unknown } | undefined)?.uid;
        if (typeof uid === 'string' && uid !== change.payload.uid) {
          await this.queue.renameTask(change.payload.uid, uid);
        }
      }
      return 'sent';
    } catch (error) {
      if (undecided(error) || !(error instanceof ServiceError)) {
        this.askedWait = error instanceof ServiceError ? error.retryAfterMs : null;
        return 'unanswered';
      }
      // The session is over: the record waits for its owner's next session.
      if (error.status === 401) return 'stop';
      // A task already gone is what a delete wanted; any other change is refused and told.
      if (record.type === 'delete' && error.status === 404) return 'sent';
      await this.queue.keepRefused(record, error);
      // The task was never made: the changes queued for it go too, told by this one entry.
      if (change.kind === 'create') await this.queue.dropTask(change.payload.uid);
      return 'refused';
    }
  }

  /**
   * Sends this user's queued changes one at a time, in queue order. While a replay runs, the
   * call joins it (records queued meanwhile are picked up by it).
   */
  replay(): Promise<void> {
    if (this.running) return this.running;
    if (!this.deps.online()) return Promise.resolve();
    if (this.deps.busy?.()) {
      // The layer starts it once the change on its way is answered.
      this.asked = true;
      return Promise.resolve();
    }
    this.running = this.replayAll().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  /** Resolves once no replay runs. */
  async settled(): Promise<void> {
    await this.running;
  }

  private async replayAll(): Promise<void> {
    this.syncing = true;
    this.queue.tell();
    try {
      let record = (await this.queue.pending())[0];
      let replayed = 0;
      let stopped = false;
      while (record) {
        const outcome = await this.replayOne(record);
        if (outcome === 'unanswered') {
          // The service may have acted on it: from now on it cannot simply be withdrawn.
          await this.queue.markSent(record);
          this.retries.stopped(this.askedWait);
        }
        if (outcome === 'stop' || outcome === 'unanswered') {
          stopped = true;
          break;
        }
        await this.queue.remove(record);
        replayed++;
        // Changes queued meanwhile are picked up: the next record is read afresh each time.
        const after = record.id;
        record = (await this.queue.pending()).find((r) => r.id > after);
      }
      if (!stopped) this.retries.succeeded();
      const remaining = await this.queue.pending();
      // A board read that overlapped the replay may hold the service's copy from before a
      // change landed, without that change laid over it any more: read once more.
      if (replayed > 0) this.deps.onReplayed?.();
      if (remaining.length === 0) this.deps.onSynced?.();
    } finally {
      this.syncing = false;
      this.queue.tell();
    }
  }
}
