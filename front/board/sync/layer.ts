// The board's data layer put together: storage, the queue and its replay, and the stored
// board copies, over an injected storage, clock and transport. The app makes one
// (`syncLayer()`); tests make theirs fresh, and a "reload" is a new layer over the same storage.
import { kindOf, describeChange, type Change } from './kinds';
import { ChangeQueue } from './queue';
import { Replayer, type Transport } from './replay';
import { undecided, type Timers } from './retry';
import type { SyncStorage } from './storage';
import type { TaskRef } from '../boardData';

export interface SyncDeps {
  storage: SyncStorage;
  transport: Transport;
  /** The signed-in user's id (null before sign-in). */
  user(): number | null;
  now(): number;
  /** Whether the system reports a connection. */
  online(): boolean;
  /** Resolves once the system reports a connection again (a request never queued waits). */
  connected?(): Promise<void>;
  timers?: Timers;
  newOpId?(): string;
  onReplayed?(): void;
  onSynced?(): void;
}

export type Outcome<R> =
  { sent: true; answer: R | undefined } | { sent: false; kept: boolean; error?: unknown };

export class SyncLayer {
  readonly queue: ChangeQueue;
  readonly replayer: Replayer;
  // Tasks with a change sent directly and not answered yet: their next changes wait behind it.
  private readonly onTheirWay = new Set<TaskRef>();
  private queuedBehind = false;

  constructor(private readonly deps: SyncDeps) {
    this.queue = new ChangeQueue(deps.storage, deps);
    this.replayer = new Replayer(this.queue, { ...deps, busy: () => this.onTheirWay.size > 0 });
  }

  /** Where this layer keeps its data (a reload in tests opens a new layer over it). */
  get storage(): SyncStorage {
    return this.deps.storage;
  }

  private newOpId(): string {
    return this.deps.newOpId?.() ?? crypto.randomUUID();
  }

  replay(): Promise<void> {
    return this.replayer.replay();
  }

  /**
   * Sends a change as its kind says: a queueable one under an operation id made before its
   * first attempt, kept in the queue when it reaches no decision (at once while offline); any
   * other sent when a connection is reported. Changes reach the service in the order they
   * were made: behind any still queued, and behind one of the same task still on its way.
   */
  async submit<R>(change: Change): Promise<Outcome<R>> {
    const opId = this.newOpId();
    if (kindOf(change.kind).queueable === 'never') return this.sendDirect<R>(change);
    if (!this.deps.online()) return { sent: false, kept: await this.queue.enqueue(change, opId) };
    const task = change.kind === 'create' ? change.payload.uid : change.task;
    if (task !== undefined && this.onTheirWay.has(task)) {
      const kept = await this.queue.enqueue(change, opId);
      if (kept) this.queuedBehind = true;
      return { sent: false, kept };
    }
    if (task !== undefined) this.onTheirWay.add(task);
    let keptItself = false;
    try {
      if ((await this.queue.count()) > 0) {
        const kept = await this.queue.enqueue(change, opId);
        if (kept) this.queuedBehind = true;
        return { sent: false, kept };
      }
      const [request] = describeChange(change);
      const answer = (await this.deps.transport(request!, opId)) as R;
      return { sent: true, answer };
    } catch (error) {
      keptItself = undecided(error) && (await this.queue.enqueue(change, opId, true));
      if (keptItself) this.replayer.retryLater(error);
      return { sent: false, kept: keptItself, error };
    } finally {
      if (task !== undefined) this.onTheirWay.delete(task);
      // What queued behind it (or a replay asked for meanwhile) goes now, unless this change
      // itself waits for its retry.
      const idle = this.onTheirWay.size === 0 && !keptItself;
      if (idle && (this.queuedBehind || this.replayer.askedWhileBusy())) {
        this.queuedBehind = false;
        void this.replay();
      }
    }
  }

  private async sendDirect<R>(change: Change): Promise<Outcome<R>> {
    // Never queued: held in memory while the system says offline, then sent.
    await this.deps.connected?.();
    const results = await Promise.allSettled(
      describeChange(change).map((request) => this.deps.transport(request)),
    );
    const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failed) return { sent: false, kept: false, error: failed.reason };
    const first = results[0] as PromiseFulfilledResult<unknown> | undefined;
    return { sent: true, answer: first?.value as R | undefined };
  }

  /** Stores the last answer of a board read, for this user. */
  async storeCopy(name: string, answer: unknown): Promise<void> {
    await this.deps.storage
      .writeCopy(name, { user_id: this.deps.user(), answer })
      .catch(() => undefined);
  }

  /** The stored answer of a board read, when it is this user's. */
  async readCopy<T>(name: string): Promise<T | undefined> {
    const copy = await this.deps.storage.readCopy(name).catch(() => undefined);
    return copy && copy.user_id === this.deps.user() ? (copy.answer as T) : undefined;
  }

  /** Every stored answer that is this user's. */
  async storedAnswers(): Promise<unknown[]> {
    const copies = await this.deps.storage.allCopies().catch(() => []);
    return copies.filter((c) => c.user_id === this.deps.user()).map((c) => c.answer);
  }

  /** Forgets every stored copy (a session ended); the queue is kept for its owner. */
  clearCopies(): Promise<void> {
    return this.deps.storage.clearCopies().catch(() => undefined);
  }

  /** Puts the layer aside: no retry stays planned. */
  stop(): void {
    this.replayer.stop();
  }
}
