// The replay: this user's queued changes sent one at a time, in queue order, each under the
// Idempotency-Key of its first attempt. A change that reaches no decision stops the replay,
// which is tried again with back-off (and at once when the connection returns).
import { ServiceError } from '../../service';
import { describeChange, mapChangeIds, type ChangeRequest } from './kinds';
import type { ChangeQueue } from './queue';
import { RetrySchedule, undecided, type Timers } from './retry';
import type { PendingChange } from './storage';
import type { TempIds } from './tempIds';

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
}

type Outcome = 'sent' | 'dropped' | 'refused' | 'unanswered' | 'stop';

export class Replayer {
  private syncing = false;
  private running: Promise<void> | null = null;
  private askedWait: number | null = null;
  private readonly retries: RetrySchedule;

  constructor(
    private readonly queue: ChangeQueue,
    private readonly tempIds: TempIds,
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

  /** No try stays planned (the layer is put aside). */
  stop(): void {
    this.retries.cancel();
  }

  private async replayOne(record: PendingChange, queue: PendingChange[]): Promise<Outcome> {
    const change = mapChangeIds(
      { kind: record.type, taskId: record.task_id, payload: record.payload },
      (id) => this.tempIds.resolve(id),
    );
    const taskId = change.taskId;
    if (taskId !== undefined && taskId < 0) {
      // No real id yet: its create is still on its way, or was refused (then this goes too).
      if (this.queue.createInFlight(taskId)) return 'stop';
      if (!queue.some((r) => r.type === 'create' && r.payload.temp_id === taskId)) return 'dropped';
    }
    try {
      const [request] = describeChange(change);
      const answer = (await this.deps.transport(request!, record.client_op_id)) as
        { id?: unknown } | undefined;
      const temp = record.payload.temp_id;
      if (record.type === 'create' && typeof temp === 'number' && typeof answer?.id === 'number') {
        const referred = queue.some((r) => r.id > record.id && r.task_id === temp);
        await this.tempIds.remember(temp, answer.id, referred);
      }
      return 'sent';
    } catch (error) {
      if (undecided(error) || !(error instanceof ServiceError)) {
        this.askedWait = error instanceof ServiceError ? error.retryAfterMs : null;
        return 'unanswered';
      }
      // The session is over: the record waits for its owner's next session.
      if (error.status === 401) return 'stop';
      if (record.type === 'delete' && error.status === 404) return 'sent';
      // A decision: the change goes, but the person hears of it. (Changes dropped because
      // their task's create was refused are covered by that create's entry.)
      await this.queue.keepRefused(record, error);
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
      await this.tempIds.load();
      const queue = await this.queue.pending();
      let record = queue[0];
      let replayed = 0;
      let stopped = false;
      while (record) {
        const outcome = await this.replayOne(record, queue);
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
        if (record && !queue.some((r) => r.id === record!.id)) queue.push(record);
      }
      if (!stopped) this.retries.succeeded();
      const remaining = await this.queue.pending();
      await this.tempIds.prune(remaining);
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
