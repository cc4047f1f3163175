// The queue of changes that got no decision from the service, per user, and the list of
// queued changes it refused. Records belong to the user who made them; another user's are
// never shown or sent.
import { serviceErrorText } from '../../service';
import type { Change } from './kinds';
import type { NewRecord, PendingChange, SyncStorage } from './storage';

export interface RefusedChange {
  id: number;
  text: string;
}

export interface QueueDeps {
  /** The signed-in user's id (null before sign-in). */
  user(): number | null;
  now(): number;
}

export class ChangeQueue {
  private readonly listeners = new Set<() => void>();
  // Creates sent directly and not answered yet: records about their task must wait.
  private readonly createsInFlight = new Set<number>();
  // Tasks with queued records that wait for such a create.
  private readonly waitingForCreate = new Set<number>();
  // Tasks deleted while their create was on its way.
  private readonly deletedInFlight = new Set<number>();

  constructor(
    private readonly storage: SyncStorage,
    private readonly deps: QueueDeps,
  ) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  tell(): void {
    for (const listener of this.listeners) listener();
  }

  /** Every user's records (temporary ids are counted across users). */
  all(): Promise<PendingChange[]> {
    return this.storage.records().catch(() => []);
  }

  /** This user's queued changes, in the order they were queued. */
  async pending(): Promise<PendingChange[]> {
    const user = this.deps.user();
    return (await this.all()).filter((r) => r.user_id === user);
  }

  async count(): Promise<number> {
    return (await this.pending()).length;
  }

  /**
   * Adds a change (its ids already mapped) under the operation id its first attempt carried,
   * so that a replay after a lost answer is recognised by the service. False: not stored.
   */
  async enqueue(change: Change, clientOpId: string, sent = false): Promise<boolean> {
    const record: NewRecord<PendingChange> = {
      client_op_id: clientOpId,
      type: change.kind,
      payload: change.payload,
      created_at: this.deps.now(),
      user_id: this.deps.user(),
    };
    if (change.taskId !== undefined) record.task_id = change.taskId;
    if (sent) record.sent = true;
    const title = change.title ?? change.payload.title;
    if (typeof title === 'string') record.title = title;
    if (change.shown) record.shown = change.shown;
    if (change.shownTasks) record.shown_tasks = change.shownTasks;
    const temp = change.payload.temp_id;
    // Changes of the new task queued while its create was on its way move behind it.
    const behind = change.kind === 'create' && typeof temp === 'number' ? temp : undefined;
    if (!(await this.storage.addRecord(record, behind).catch(() => false))) return false;
    if (change.taskId !== undefined && this.createsInFlight.has(change.taskId)) {
      this.waitingForCreate.add(change.taskId);
    }
    this.tell();
    return true;
  }

  async markSent(record: PendingChange): Promise<void> {
    if (!record.sent)
      await this.storage.putRecord({ ...record, sent: true }).catch(() => undefined);
  }

  async remove(record: PendingChange): Promise<void> {
    await this.storage.deleteRecord(record.id);
    this.tell();
  }

  createStarted(temp: number): void {
    this.createsInFlight.add(temp);
  }

  /** The create is answered, or queued; true when queued records waited for it. */
  createEnded(temp: number): boolean {
    this.createsInFlight.delete(temp);
    return this.waitingForCreate.delete(temp);
  }

  createInFlight(temp: number): boolean {
    return this.createsInFlight.has(temp);
  }

  /** Whether the task of this temporary id was deleted while its create was on its way. */
  deletedBeforeCreated(temp: number): boolean {
    return this.deletedInFlight.has(temp);
  }

  /**
   * Deletes a task that so far has only a temporary id. A create that never went out is
   * withdrawn with every queued change of it ('withdrawn'). One that is on its way, or went out
   * without an answer, may have made the task on the service: a delete is queued behind it and
   * reaches the real id once the create is answered (a replayed create is answered under its
   * first Idempotency-Key, so it never makes a second task).
   */
  async deleteTemporary(
    temp: number,
    clientOpId: string,
  ): Promise<'withdrawn' | 'queued' | 'lost'> {
    const mine = await this.pending();
    const create = mine.find((r) => r.type === 'create' && r.payload.temp_id === temp);
    if (this.createsInFlight.has(temp) || create?.sent) {
      this.deletedInFlight.add(temp);
      const kept = await this.enqueue({ kind: 'delete', taskId: temp, payload: {} }, clientOpId);
      return kept ? 'queued' : 'lost';
    }
    const records = mine.filter((r) => r.task_id === temp || r === create);
    for (const r of records) await this.storage.deleteRecord(r.id).catch(() => undefined);
    if (records.length > 0) this.tell();
    return 'withdrawn';
  }

  async keepRefused(record: PendingChange, error: unknown): Promise<void> {
    await this.storage
      .addRefused({
        user_id: record.user_id,
        title: record.title ?? 'a task',
        message: serviceErrorText(error, 'The service refused this change.'),
        at: this.deps.now(),
      })
      .catch(() => undefined);
  }

  /** This user's refused changes, oldest first, as the sync pop-up words them. */
  async refused(): Promise<RefusedChange[]> {
    const user = this.deps.user();
    const all = await this.storage.refused().catch(() => []);
    return all
      .filter((r) => r.user_id === user)
      .map((r) => ({ id: r.id, text: `Not saved: ${r.title} — ${r.message}` }));
  }

  async dismissRefused(id: number): Promise<void> {
    await this.storage.deleteRefused(id).catch(() => undefined);
    this.tell();
  }
}
