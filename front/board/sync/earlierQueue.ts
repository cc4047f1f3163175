// Changes queued by the version before tasks had uids still replay. That version named a task
// captured here by a negative temporary id until the service answered, kept `temp_id` in the
// create's payload and a stored map from temporary to real ids. Each record is rewritten once,
// when the database is upgraded: a create gets a uid, and a change names its task by that uid,
// or by the service's id (in decimal, which every task route accepts) when it was known.
import type { Task } from '../types';
import type { ChangeKind, Payloads } from './kinds';
import type { PendingChange } from './record';

/** Where that version stored its map of temporary to real ids, among the board copies. */
export const LEGACY_TEMP_IDS = 'temp-ids';

/** A record as that version wrote it. */
export interface EarlierRecord {
  id: number;
  client_op_id: string;
  type: ChangeKind;
  task_id?: number;
  payload: { temp_id?: number; task_ids?: number[]; [field: string]: unknown };
  created_at: number;
  user_id: number | null;
  sent?: boolean;
  title?: string;
  shown?: Omit<Task, 'uid'> & { uid?: string };
  shown_tasks?: (Omit<Task, 'uid'> & { uid?: string })[];
}

export function fromEarlierQueue(
  earlier: EarlierRecord[],
  tempIds: [number, number][],
  newUid: () => string = () => crypto.randomUUID(),
): { records: PendingChange[]; dropped: number[] } {
  const created = new Map<number, string>();
  for (const r of earlier) {
    const temp = r.payload.temp_id;
    if (r.type === 'create' && typeof temp === 'number') created.set(temp, newUid());
  }
  // A real id once known wins: later changes may already have gone out under it.
  const real = new Map(tempIds);
  const refOf = (id: number): string | undefined =>
    id > 0 ? String(id) : real.has(id) ? String(real.get(id)) : created.get(id);

  const records: PendingChange[] = [];
  const dropped: number[] = [];
  for (const r of earlier) {
    if ('task' in r || 'uid' in r.payload) {
      records.push(r as unknown as PendingChange); // already in today's form
      continue;
    }
    const { task_id: taskId, shown, shown_tasks: shownTasks, payload, ...rest } = r;
    const record: PendingChange = { ...rest, payload: payload as Payloads[ChangeKind] };
    if (r.type === 'create') {
      const { temp_id: temp, ...fields } = payload;
      const uid = (temp !== undefined && created.get(temp)) || newUid();
      record.payload = { ...fields, uid } as Payloads['create'];
      // Its repeat must be the very request that went out, or the service refuses the key.
      if (r.sent) record.first_request = { method: 'POST', path: '/tasks', body: fields };
    }
    if (taskId !== undefined) {
      const ref = refOf(taskId);
      // Its create was refused (that version dropped such changes at replay).
      if (ref === undefined) {
        dropped.push(r.id);
        continue;
      }
      record.task = ref;
      if (shown) record.shown = { ...shown, uid: shown.uid ?? ref };
    }
    if (r.type === 'fresh_start' && Array.isArray(payload.task_ids)) {
      const ids = payload.task_ids.map((id) => (id > 0 ? id : real.get(id)));
      record.payload = {
        ...payload,
        task_ids: ids.filter((id) => id !== undefined),
      } as Payloads['fresh_start'];
    }
    if (shownTasks)
      record.shown_tasks = shownTasks.map((t) => ({ ...t, uid: t.uid ?? String(t.id) }));
    records.push(record);
  }
  return { records, dropped };
}
