// The board's changes, described once. Each kind says the request it sends, its effect on the
// cached lists (laid on at the click and again over every read while it waits in the queue),
// how a refusal takes it back, whether it may wait in the queue, and which task ids in it are
// mapped from temporary to real ones. The click (`runChange`), the overlay on reads
// (`applyQueued`) and the replay all read this table: a new kind is one entry here.
import {
  findTask,
  insertTask,
  insertTaskByPosition,
  mapBoardTasks,
  mapInboxTasks,
  reorderGroup,
  type BoardLists,
} from '../boardData';
import type { Group, Task, TaskType } from '../types';

export type Payload = Record<string, unknown>;

export interface ChangeRequest {
  method: 'POST' | 'PATCH' | 'DELETE';
  path: string;
  body?: Payload;
}

export type ChangeKind =
  | 'create'
  | 'complete'
  | 'uncomplete'
  | 'delete'
  | 'update_note'
  | 'toggle_important'
  | 'assign_today'
  | 'assign_day'
  | 'migrate'
  | 'undo_migrate'
  | 'rename'
  | 'set_estimate'
  | 'set_cue'
  | 'set_type'
  | 'set_category'
  | 'fresh_start'
  | 'reorder'
  | 'rescue'
  | SheetRequestKind
  | 'task_request';

/** A change as the board makes it, and as the queue keeps it. */
export interface Change {
  kind: ChangeKind;
  /** The task it is about (none for a create, a fresh start or a reorder). */
  taskId?: number;
  payload: Payload;
  /** The task's title when the change was made: names the change should it be refused. */
  title?: string;
  /**
   * The task as shown at the click (kept with a queued change, never sent): lets a change
   * bring it into view, also into a list read later that never held it.
   */
  shown?: Task;
  /** The same for a change about many tasks. */
  shownTasks?: Task[];
}

/** Entries read again once a change landed; `history` is its task's history. */
export type StaleEntry = 'weeks' | 'inbox' | 'leftBehind' | 'history';

export interface ChangeKindSpec {
  /**
   * `always`: kept in the queue when it gets no decision (and at once while offline);
   * `temporary`: queued only while its task exists only on this device, waiting for the create;
   * `never`: snaps back when unanswered.
   */
  queueable: 'always' | 'temporary' | 'never';
  /** The requests it sends, its ids already the service's. */
  request(change: Change): ChangeRequest[];
  /**
   * Its effect on cached lists, at the click and over reads while it waits. None: it shows
   * once the service answered (where the task lands is the service's rule).
   */
  effect?(lists: BoardLists, change: Change, at: number): BoardLists;
  /** Where the click lays the effect: the shown week and inbox, or every cached week. */
  scope: 'shown' | 'everywhere';
  /**
   * How a refusal is taken back: `snapshot` writes the shown lists back as they were;
   * `reread` reads the entries again (the effect reached every cached week); `none` (nothing
   * was shown yet).
   */
  undo: 'snapshot' | 'reread' | 'none';
  /** Whether a refusal is told in the banner (else the card just returns). */
  report: boolean;
  /** Read again once it landed (and once kept in the queue, but for a create). */
  stale: StaleEntry[];
  /** The change with its temporary ids mapped; by default its task id. */
  mapIds?(change: Change, resolve: (id: number) => number): Change;
}

const taskPath = (change: Change) => `/tasks/${change.taskId}`;

function editTask(lists: BoardLists, id: number | undefined, fn: (t: Task) => Task | null) {
  const each = (t: Task) => (t.id === id ? fn(t) : t);
  return { week: mapBoardTasks(lists.week, each), inbox: mapInboxTasks(lists.inbox, each) };
}

/** Moves a task to where its new fields put it; one not in the lists comes into view. */
function moveTask(lists: BoardLists, change: Change, fields: Partial<Task>, byPosition = false) {
  const id = change.taskId;
  if (id === undefined) return lists;
  const found = findTask(lists.week, lists.inbox, id) ?? change.shown;
  if (!found) return lists;
  const drop = (t: Task) => (t.id === id ? null : t);
  const moved = { ...found, id, ...fields };
  const insert = byPosition ? insertTaskByPosition : insertTask;
  return insert(mapBoardTasks(lists.week, drop), mapInboxTasks(lists.inbox, drop), moved);
}

export interface NewTask {
  title: string;
  day: string | null;
  isImportant: boolean;
  type: TaskType;
  categoryId: number | null;
}

/** The card of a task captured here, shown under its temporary id until the service has it. */
export function temporaryTask(input: NewTask, id: number, at: number = Date.now()): Task {
  return {
    id,
    title: input.title,
    note: null,
    day: input.day,
    is_important: input.isImportant,
    type: input.type,
    category_id: input.categoryId,
    category: null,
    estimate_min: null,
    status: input.day ? 'TODO' : 'INBOX',
    position: 0,
    migrated_count: 0,
    started_at: null,
    start_count: 0,
    completed_at: null,
    created_at: new Date(at).toISOString(),
  };
}

function createdTask(p: Payload, at: number): Task | null {
  if (typeof p.temp_id !== 'number' || typeof p.title !== 'string') return null;
  const input: NewTask = {
    title: p.title,
    day: typeof p.day === 'string' ? p.day : null,
    isImportant: p.is_important === true,
    type: (typeof p.type === 'string' ? p.type : 'TASK') as TaskType,
    categoryId: typeof p.category_id === 'number' ? p.category_id : null,
  };
  return temporaryTask(input, p.temp_id, at);
}

/** The sheet's field edits: a PATCH of exactly the fields, written into every cached week. */
const sheetField = (fields: (p: Payload, t: Task) => Partial<Task>): ChangeKindSpec => ({
  queueable: 'always',
  request: (c) => [{ method: 'PATCH', path: taskPath(c), body: c.payload }],
  effect: (lists, c) => editTask(lists, c.taskId, (t) => ({ ...t, ...fields(c.payload, t) })),
  scope: 'everywhere',
  undo: 'reread',
  report: false,
  stale: [],
});

/** A PATCH that moves a task (important, day): shown at once, taken back on a refusal. */
const move = (fields: (p: Payload) => Partial<Task>, stale: StaleEntry[]): ChangeKindSpec => ({
  queueable: 'always',
  request: (c) => [{ method: 'PATCH', path: taskPath(c), body: c.payload }],
  effect: (lists, c) => moveTask(lists, c, fields(c.payload)),
  scope: 'shown',
  undo: 'snapshot',
  report: true,
  stale,
});

/**
 * The sheet's steps, reminder, breakdown and timer: shown once the service made them. About
 * a task only on this device they wait in the queue behind its create; the payload holds
 * method, sub-path and body.
 */
const sheetRequest: ChangeKindSpec = {
  queueable: 'temporary',
  request: (c) => {
    const p = c.payload as { method: ChangeRequest['method']; subpath: string; body?: Payload };
    const request: ChangeRequest = { method: p.method, path: `${taskPath(c)}${p.subpath}` };
    if (p.body !== undefined) request.body = p.body;
    return [request];
  },
  scope: 'shown',
  undo: 'none',
  report: false,
  stale: ['weeks', 'inbox'],
};

const inbox: Partial<Task> = { day: null, status: 'INBOX' };

const withoutTempId = (payload: Payload): Payload => {
  const rest = { ...payload };
  delete rest.temp_id;
  return rest;
};

export const CHANGE_KINDS: Record<ChangeKind, ChangeKindSpec> = {
  create: {
    queueable: 'always',
    // The temporary id stays on this device; the service gives the real one.
    request: (c) => [{ method: 'POST', path: '/tasks', body: withoutTempId(c.payload) }],
    effect: (lists, c, at) => {
      const task = createdTask(c.payload, at);
      if (!task || findTask(lists.week, lists.inbox, task.id)) return lists;
      return insertTask(lists.week, lists.inbox, task);
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    // The real copy replaces the temporary one once made (unless deleted meanwhile: the
    // create's own caller marks that); a kept create must stay shown.
    stale: [],
    mapIds: (c) => c,
  },
  complete: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: `${taskPath(c)}/complete` }],
    effect: (lists, c, at) =>
      editTask(lists, c.taskId, (t) => ({
        ...t,
        status: 'DONE',
        completed_at: new Date(at).toISOString(),
      })),
    scope: 'shown',
    undo: 'snapshot',
    report: false,
    stale: ['history', 'leftBehind'],
  },
  uncomplete: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: `${taskPath(c)}/uncomplete` }],
    effect: (lists, c) =>
      editTask(lists, c.taskId, (t) => ({
        ...t,
        status: t.day ? 'TODO' : 'INBOX',
        completed_at: null,
      })),
    scope: 'shown',
    undo: 'snapshot',
    report: false,
    // Taken off again on an earlier day, it is left behind once more.
    stale: ['history', 'leftBehind'],
  },
  delete: {
    queueable: 'always',
    request: (c) => [{ method: 'DELETE', path: taskPath(c) }],
    effect: (lists, c) => editTask(lists, c.taskId, () => null),
    scope: 'shown',
    undo: 'snapshot',
    report: false,
    stale: ['leftBehind'],
  },
  update_note: {
    queueable: 'always',
    request: (c) => [{ method: 'PATCH', path: taskPath(c), body: c.payload }],
    effect: (lists, c) =>
      editTask(lists, c.taskId, (t) => ({
        ...t,
        note: typeof c.payload.note === 'string' ? c.payload.note : t.note,
      })),
    scope: 'shown',
    undo: 'snapshot',
    report: false,
    stale: ['history'],
  },
  toggle_important: move((p) => ({ is_important: p.is_important === true }), ['history']),
  assign_today: move((p) => ({ day: String(p.day), status: 'TODO' }), ['history', 'leftBehind']),
  // Also when the task had left the shown week: it comes back into view. A task put back on a
  // past day is left behind again.
  assign_day: move((p) => ({ day: String(p.day), status: 'TODO' }), ['history', 'leftBehind']),
  migrate: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: `${taskPath(c)}/migrate` }],
    // Where a moved task lands is the service's rule: it shows once answered.
    scope: 'shown',
    undo: 'none',
    report: true,
    stale: ['history', 'leftBehind'],
  },
  // The undo of a move to the next day: back to the day and place it left, with its count.
  undo_migrate: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: `${taskPath(c)}/migrate/undo`, body: c.payload }],
    effect: (lists, c) => {
      const fields: Partial<Task> = {
        day: String(c.payload.day),
        status: 'TODO',
        position: Number(c.payload.position),
      };
      // The count from before the move, known at the click (the service restores its own).
      if (c.shown) fields.migrated_count = c.shown.migrated_count;
      return moveTask(lists, c, fields, true);
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['history', 'weeks', 'leftBehind'],
  },
  rename: sheetField((p) => ({ title: String(p.title) })),
  set_estimate: sheetField((p) => ({
    estimate_min: typeof p.estimate_min === 'number' ? p.estimate_min : null,
  })),
  set_cue: sheetField((p) => ({ cue: typeof p.cue === 'string' ? p.cue : null })),
  set_type: sheetField((p) => ({ type: String(p.type) })),
  // The category's name and icon come with the service's copy once it lands.
  set_category: sheetField((p, t) => {
    const id = typeof p.category_id === 'number' ? p.category_id : null;
    return { category_id: id, category: t.category_id === id ? t.category : null };
  }),
  // Left-behind tasks moved in one go, all known to the service: to the inbox shows at once,
  // where spreading puts them is the service's rule.
  fresh_start: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: '/tasks/fresh-start', body: c.payload }],
    effect: (lists, c) => {
      const ids = c.payload.task_ids;
      if (c.payload.mode !== 'inbox' || !Array.isArray(ids)) return lists;
      return ids.reduce<BoardLists>((shown, id) => {
        const task =
          findTask(shown.week, shown.inbox, id as number) ?? c.shownTasks?.find((t) => t.id === id);
        return task ? moveTask(shown, { ...c, taskId: task.id, shown: task }, inbox) : shown;
      }, lists);
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['weeks', 'inbox', 'leftBehind'],
    mapIds: (c, resolve) => ({
      ...c,
      payload: {
        ...c.payload,
        task_ids: (c.payload.task_ids as unknown[]).map((id) =>
          typeof id === 'number' ? resolve(id) : id,
        ),
      },
    }),
  },
  // A day's group in a new order: one PATCH per task whose position changed.
  reorder: {
    queueable: 'never',
    request: (c) =>
      (c.payload.positions as { id: number; position: number }[]).map(({ id, position }) => ({
        method: 'PATCH',
        path: `/tasks/${id}`,
        body: { position },
      })),
    effect: (lists, c) => ({
      week:
        reorderGroup(
          lists.week,
          String(c.payload.day),
          c.payload.group as Group,
          c.payload.ids as number[],
        )?.week ?? lists.week,
      inbox: lists.inbox,
    }),
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: [],
    mapIds: (c, resolve) => ({
      ...c,
      payload: {
        ...c.payload,
        positions: (c.payload.positions as { id: number; position: number }[]).map((p) => ({
          ...p,
          id: resolve(p.id),
        })),
      },
    }),
  },
  // A way out for a stuck task; the service records the choice. Made tiny or parked, it shows
  // at once and may wait in the queue like any edit: what was typed for it is never lost.
  rescue: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: `${taskPath(c)}/rescue`, body: c.payload }],
    effect: (lists, c) => {
      const p = c.payload;
      if (p.choice === 'parked') return moveTask(lists, c, inbox);
      if (p.choice !== 'tiny' || typeof p.title !== 'string') return lists;
      const estimate = typeof p.estimate_min === 'number' ? p.estimate_min : null;
      return editTask(lists, c.taskId, (t) => ({
        ...t,
        title: String(p.title),
        estimate_min: estimate,
      }));
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['weeks', 'inbox', 'history', 'leftBehind'],
  },
  save_reminder: sheetRequest,
  cancel_reminder: sheetRequest,
  add_step: sheetRequest,
  update_step: sheetRequest,
  remove_step: sheetRequest,
  breakdown: sheetRequest,
  start_work: sheetRequest,
  stop_work: sheetRequest,
  // Records an earlier page load kept for any of the sheet's requests.
  task_request: sheetRequest,
};

/** The sheet's requests, sent with a method, sub-path and body of their own. */
export type SheetRequestKind =
  | 'save_reminder'
  | 'cancel_reminder'
  | 'add_step'
  | 'update_step'
  | 'remove_step'
  | 'breakdown'
  | 'start_work'
  | 'stop_work';

export function kindOf(kind: ChangeKind): ChangeKindSpec {
  return CHANGE_KINDS[kind];
}

/** The change with the service's ids for the temporary ones it refers to. */
export function mapChangeIds(change: Change, resolve: (id: number) => number): Change {
  const spec = kindOf(change.kind);
  if (spec.mapIds) return spec.mapIds(change, resolve);
  return change.taskId === undefined ? change : { ...change, taskId: resolve(change.taskId) };
}

/** The requests of a change whose ids are already mapped. */
export function describeChange(change: Change): ChangeRequest[] {
  return kindOf(change.kind).request(change);
}

/** A change's effect on the lists (the lists unchanged for a kind that shows once answered). */
export function applyChange(lists: BoardLists, change: Change, at: number): BoardLists {
  return kindOf(change.kind).effect?.(lists, change, at) ?? lists;
}
