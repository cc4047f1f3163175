// The board's data layer put together: storage, the temporary-id map, the queue and its
// replay, and the stored board copies, over an injected storage, clock and transport. The app
// makes one (`syncLayer()`); tests make theirs fresh, and a "reload" is a new layer over the
// same storage.
import { kindOf, mapChangeIds, describeChange, type Change } from './kinds';
import { ChangeQueue } from './queue';
import { Replayer, type Transport } from './replay';
import { undecided, type Timers } from './retry';
import type { SyncStorage } from './storage';
import { TempIds } from './tempIds';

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
  readonly tempIds: TempIds;
  readonly replayer: Replayer;

  constructor(private readonly deps: SyncDeps) {
    this.queue = new ChangeQueue(deps.storage, deps);
    this.tempIds = new TempIds(deps.storage);
    this.replayer = new Replayer(this.queue, this.tempIds, deps);
  }

  /** Where this layer keeps its data (a reload in tests opens a new layer over it). */
  get storage(): SyncStorage {
    return this.deps.storage;
  }

  private newOpId(): string {
    return this.deps.newOpId?.() ?? crypto.randomUUID();
  }

  resolve = (id: number): number => this.tempIds.resolve(id);

  replay(): Promise<void> {
    return this.replayer.replay();
  }

  /** Loads what the device knows about temporary ids, and keeps new ones below them. */
  async prepare(): Promise<void> {
    await this.tempIds.reserve(await this.queue.all());
  }

  /**
   * Sends a change as its kind says: a queueable one under an operation id made before its
   * first attempt, kept in the queue when it reaches no decision (at once while offline, or
   * while its task exists only here); any other sent when a connection is reported.
   */
  async submit<R>(change: Change): Promise<Outcome<R>> {
    const spec = kindOf(change.kind);
    const mapped = mapChangeIds(change, this.resolve);
    const temporary = mapped.taskId !== undefined && mapped.taskId < 0;
    const opId = this.newOpId();
    if (change.kind === 'delete' && temporary) {
      const done = await this.queue.deleteTemporary(mapped.taskId!, opId);
      return done === 'withdrawn'
        ? { sent: true, answer: undefined }
        : { sent: false, kept: done === 'queued' };
    }
    const queueable = spec.queueable === 'always' || (spec.queueable === 'temporary' && temporary);
    if (!queueable) return this.sendDirect<R>(mapped);
    if (temporary || !this.deps.online()) {
      return { sent: false, kept: await this.queue.enqueue(mapped, opId) };
    }
    // Changes reach the service in the order they were made: behind any still queued.
    if ((await this.queue.count()) > 0) {
      const kept = await this.queue.enqueue(mapped, opId);
      if (kept) void this.replay();
      return { sent: false, kept };
    }
    const temp = change.kind === 'create' ? Number(change.payload.temp_id) : NaN;
    if (temp < 0) this.queue.createStarted(temp);
    try {
      const [request] = describeChange(mapped);
      const answer = (await this.deps.transport(request!, opId)) as R;
      const id = (answer as { id?: unknown } | undefined)?.id;
      if (temp < 0 && typeof id === 'number') await this.tempIds.remember(temp, id, true);
      return { sent: true, answer };
    } catch (error) {
      const kept = undecided(error) && (await this.queue.enqueue(mapped, opId, true));
      if (kept) this.replayer.retryLater(error);
      return { sent: false, kept, error };
    } finally {
      // What waits for the create can be sent now.
      if (temp < 0 && this.queue.createEnded(temp)) void this.replay();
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

  /** Forgets every stored copy (a session ended); the queue is kept for its owner. */
  clearCopies(): Promise<void> {
    return this.deps.storage.clearCopies().catch(() => undefined);
  }

  /** Puts the layer aside: no retry stays planned. */
  stop(): void {
    this.replayer.stop();
  }
}
