// The queue of changes that got no decision from the service, per user, and the list of
// queued changes it refused. Records belong to the user who made them; another user's are
// never shown or sent.
import { serviceErrorText } from '../../service';
import type { TaskRef } from '../boardData';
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

  /** This user's queued changes, in the order they were queued. */
  async pending(): Promise<PendingChange[]> {
    const user = this.deps.user();
    const all = await this.storage.records().catch(() => []);
    return all.filter((r) => r.user_id === user);
  }

  async count(): Promise<number> {
    return (await this.pending()).length;
  }

  /**
   * Adds a change under the operation id its first attempt carried, so that a replay after a
   * lost answer is recognised by the service. False: not stored.
   */
  async enqueue(change: Change, clientOpId: string, sent = false): Promise<boolean> {
    const record: NewRecord<PendingChange> = {
      client_op_id: clientOpId,
      type: change.kind,
      payload: change.payload,
      created_at: this.deps.now(),
      user_id: this.deps.user(),
    };
    if (change.task !== undefined) record.task = change.task;
    if (sent) record.sent = true;
    const title = change.title ?? (change.kind === 'create' ? change.payload.title : undefined);
    if (title !== undefined) record.title = title;
    if (change.shown) record.shown = change.shown;
    if (change.shownTasks) record.shown_tasks = change.shownTasks;
    if (!(await this.storage.addRecord(record).catch(() => false))) return false;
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

  /** Drops every queued change of a task. */
  async dropTask(task: TaskRef): Promise<void> {
    for (const r of await this.pending()) {
      if (r.task === task) await this.storage.deleteRecord(r.id).catch(() => undefined);
    }
  }

  /** The service keeps a task under another uid than the one it was created with. */
  async renameTask(from: TaskRef, to: TaskRef): Promise<void> {
    for (const r of await this.pending()) {
      if (r.task === from) await this.storage.putRecord({ ...r, task: to }).catch(() => undefined);
    }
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

/** The change a record keeps. */
export function changeOf(record: PendingChange): Change {
  // The record was written from a change of its kind (or rewritten to one at the upgrade).
  return {
    kind: record.type,
    task: record.task,
    payload: record.payload,
    title: record.title,
    shown: record.shown,
    shownTasks: record.shown_tasks,
  } as Change;
}
