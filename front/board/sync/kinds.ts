// The board's changes, described once. Each kind says the payload it carries, the request it
// sends, its effect on the cached lists (laid on at the click and again over every read while
// it waits in the queue), how a refusal takes it back and whether it may wait in the queue. The
// click (`runChange`), the overlay on reads (`applyQueued`) and the replay all read this table:
// a new kind is one entry in `Payloads` and one here.
//
// A change names its task by the task's uid, made on the device at capture: the same before and
// after the service answered, so nothing is remapped when the service's copy arrives.
import type { Category } from '../../account';
import {
  findTask,
  insertTask,
  insertTaskByPosition,
  isTask,
  mapBoardTasks,
  mapInboxTasks,
  reorderGroup,
  type BoardLists,
  type TaskRef,
} from '../boardData';
import { nextCopy, sameRoutineOpen, type RepeatRule } from '../routines';
import { todayKey } from '../../ui';
import type { Group, Task, TaskType } from '../types';

export type Json = string | number | boolean | null | Json[] | { [field: string]: Json };
/** A request body of the sheet's requests, sent as given. */
export type RequestBody = { [field: string]: Json };
type NoFields = Record<string, never>;

export interface ChangeRequest {
  method: 'POST' | 'PUT' | 'PATCH' | 'DELETE';
  path: string;
  body?: object;
}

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

interface NextCopy {
  next_uid: string;
  next_day: string;
}

interface SheetRequestPayload {
  method: ChangeRequest['method'];
  subpath: string;
  body?: RequestBody;
}

/** What each kind carries, and so what it may be sent with: a field under another name fails. */
export interface Payloads {
  create: {
    uid: string;
    title: string;
    day?: string;
    is_important: boolean;
    type: TaskType | (string & {});
    category_id?: number;
    /** Makes the task a routine's first copy. */
    repeat?: RepeatRule;
  };
  /**
   * A routine's copy carries its next copy, made on the device: shown at once, and made by the
   * service under the same uid, so a replay makes it once.
   */
  complete: NextCopy | NoFields;
  uncomplete: NoFields;
  /** "Skip this time": the copy leaves the board and its next copy shows. */
  skip: NextCopy;
  set_repeat: { repeat: RepeatRule };
  stop_repeat: NoFields;
  delete: NoFields;
  update_note: { note: string };
  toggle_important: { is_important: boolean };
  assign_today: { day: string };
  assign_day: { day: string };
  migrate: NoFields;
  undo_migrate: { day: string; position: number };
  rename: { title: string };
  set_estimate: { estimate_min: number | null };
  set_cue: { cue: string | null };
  set_type: { type: TaskType | (string & {}) };
  /** The category's name and icon travel with the queued change (shown after a reload); only the id is sent. */
  set_category: { category_id: number | null; category?: Category | null };
  /** Left-behind tasks are the service's, so they are named by its ids. */
  fresh_start: { task_ids: number[]; mode: 'inbox' | 'spread'; from?: string };
  reorder: {
    day: string;
    group: Group;
    uids: string[];
    positions: { uid: string; position: number }[];
  };
  rescue: { choice: 'steps' | 'tiny' | 'parked'; title?: string; estimate_min?: number };
  save_reminder: SheetRequestPayload;
  cancel_reminder: SheetRequestPayload;
  add_step: SheetRequestPayload;
  update_step: SheetRequestPayload;
  remove_step: SheetRequestPayload;
  breakdown: SheetRequestPayload;
  start_work: SheetRequestPayload;
  stop_work: SheetRequestPayload;
  /** Records an earlier page load kept for any of the sheet's requests. */
  task_request: SheetRequestPayload;
}

export type ChangeKind = keyof Payloads;

interface ChangeOf<K extends ChangeKind> {
  kind: K;
  /** The task it is about (none for a create, a fresh start or a reorder). */
  task?: TaskRef;
  payload: Payloads[K];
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

/** A change as the board makes it, and as the queue keeps it: one of the kinds, with its payload. */
export type Change<K extends ChangeKind = ChangeKind> = { [P in K]: ChangeOf<P> }[K];

/** Entries read again once a change landed; `history` is its task's history. */
export type StaleEntry = 'weeks' | 'inbox' | 'leftBehind' | 'history';

export interface ChangeKindSpec<K extends ChangeKind> {
  /**
   * `always`: kept in the queue when it gets no decision (and at once while offline);
   * `never`: snaps back when unanswered.
   */
  queueable: 'always' | 'never';
  /** The requests it sends. */
  request(change: ChangeOf<K>): ChangeRequest[];
  /**
   * Its effect on cached lists, at the click and over reads while it waits. None: it shows
   * once the service answered (where the task lands is the service's rule).
   */
  effect?(lists: BoardLists, change: ChangeOf<K>, at: number): BoardLists;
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
  /** Read again once it landed, or once kept in the queue. */
  stale: StaleEntry[];
}

const taskPath = (change: { task?: TaskRef }) => `/tasks/${change.task}`;

function editTask(lists: BoardLists, ref: TaskRef | undefined, fn: (t: Task) => Task | null) {
  const each = (t: Task) => (ref !== undefined && isTask(t, ref) ? fn(t) : t);
  return {
    ...lists,
    week: mapBoardTasks(lists.week, each),
    inbox: mapInboxTasks(lists.inbox, each),
  };
}

/** Moves a task to where its new fields put it; one not in the lists comes into view. */
function moveTask(
  lists: BoardLists,
  change: { task?: TaskRef; shown?: Task },
  fields: Partial<Task>,
  byPosition = false,
): BoardLists {
  const ref = change.task;
  if (ref === undefined) return lists;
  const found = findTask(lists.week, lists.inbox, ref) ?? change.shown;
  if (!found) return lists;
  const drop = (t: Task) => (isTask(t, ref) ? null : t);
  const moved = { ...found, ...fields };
  const insert = byPosition ? insertTaskByPosition : insertTask;
  return {
    ...lists,
    ...insert(mapBoardTasks(lists.week, drop), mapInboxTasks(lists.inbox, drop), moved),
  };
}

export interface NewTask {
  title: string;
  day: string | null;
  isImportant: boolean;
  type: TaskType;
  categoryId: number | null;
  /** Captured with repeat words: the rule, begun on `day`. */
  repeat?: RepeatRule;
}

/** The card of a task captured here, shown under its uid (and no service id) until read back. */
export function localTask(
  p: Payloads['create'],
  at: number = Date.now(),
  category: Category | null = null,
): Task {
  const day = p.day ?? null;
  return {
    id: 0,
    uid: p.uid,
    title: p.title,
    note: null,
    day,
    is_important: p.is_important,
    type: p.type,
    category_id: p.category_id ?? null,
    category,
    estimate_min: null,
    status: day ? 'TODO' : 'INBOX',
    position: 0,
    migrated_count: 0,
    pushes_since_rescue: 0,
    started_at: null,
    start_count: 0,
    completed_at: null,
    created_at: new Date(at).toISOString(),
    routine_id: null,
    repeat: p.repeat ?? null,
  };
}

/** The sheet's field edits: a PATCH of exactly the fields, written into every cached week. */
function sheetField<K extends ChangeKind>(
  fields: (p: Payloads[K], t: Task) => Partial<Task>,
  body: (p: Payloads[K]) => object = (p) => p,
): ChangeKindSpec<K> {
  return {
    queueable: 'always',
    request: (c) => [{ method: 'PATCH', path: taskPath(c), body: body(c.payload) }],
    effect: (lists, c) => editTask(lists, c.task, (t) => ({ ...t, ...fields(c.payload, t) })),
    scope: 'everywhere',
    undo: 'reread',
    report: false,
    stale: [],
  };
}

/** A PATCH that moves a task (important, day): shown at once, taken back on a refusal. */
function move<K extends ChangeKind>(
  fields: (p: Payloads[K]) => Partial<Task>,
  stale: StaleEntry[],
): ChangeKindSpec<K> {
  return {
    queueable: 'always',
    request: (c) => [{ method: 'PATCH', path: taskPath(c), body: c.payload }],
    effect: (lists, c) => moveTask(lists, c, fields(c.payload)),
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale,
  };
}

/**
 * The sheet's steps, reminder, breakdown and timer: shown once the service made them. They
 * wait in the queue like any change (about a task just captured, behind its create); the
 * payload holds method, sub-path and body.
 */
const sheetRequest: ChangeKindSpec<SheetRequestKind | 'task_request'> = {
  queueable: 'always',
  request: (c) => {
    const p = c.payload;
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

/**
 * A copy finished or skipped, and the next copy shown on its day: once, however often the
 * change is laid over a read (one that already holds the service's next copy adds nothing).
 */
function withNextCopy(
  lists: BoardLists,
  change: { task?: TaskRef; shown?: Task; payload: Partial<NextCopy> },
  at: number,
  copyNow: (t: Task) => Task | null,
): BoardLists {
  const ref = change.task;
  if (ref === undefined) return lists;
  const copy = findTask(lists.week, lists.inbox, ref) ?? change.shown;
  const edited = editTask(lists, ref, copyNow);
  const { next_uid: uid, next_day: day } = change.payload;
  if (!copy || !uid || !day || findTask(edited.week, edited.inbox, uid)) return edited;
  const next = nextCopy(copy, uid, day, edited.week, at);
  return { ...edited, ...insertTask(edited.week, edited.inbox, next) };
}

/** A simple action on the task's own path, e.g. `/complete`. */
const action = (c: { task?: TaskRef }, sub: string): ChangeRequest[] => [
  { method: 'POST', path: `${taskPath(c)}${sub}` },
];

export const CHANGE_KINDS: { [K in ChangeKind]: ChangeKindSpec<K> } = {
  create: {
    queueable: 'always',
    // The uid goes with it: a repeat, or a read that already holds the task, is recognised.
    request: (c) => [{ method: 'POST', path: '/tasks', body: c.payload }],
    effect: (lists, c, at) => {
      if (findTask(lists.week, lists.inbox, c.payload.uid)) return lists;
      return { ...lists, ...insertTask(lists.week, lists.inbox, localTask(c.payload, at)) };
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    // The service's copy takes the place of the local one; a task added to an earlier day is
    // left behind from the start.
    stale: ['weeks', 'inbox', 'leftBehind'],
  },
  complete: {
    queueable: 'always',
    request: (c) =>
      'next_uid' in c.payload
        ? [{ method: 'POST', path: `${taskPath(c)}/complete`, body: c.payload }]
        : action(c, '/complete'),
    effect: (lists, c, at) =>
      withNextCopy(lists, c, at, (t) => ({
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
    request: (c) => action(c, '/uncomplete'),
    effect: (lists, c) => {
      const copy = c.task === undefined ? undefined : findTask(lists.week, lists.inbox, c.task);
      // A routine keeps one open copy: the one this copy's check-off made goes.
      const others = (t: Task) => (copy?.repeat && sameRoutineOpen(copy, t) ? null : t);
      const reopened = editTask(lists, c.task, (t) => ({
        ...t,
        status: t.day ? 'TODO' : 'INBOX',
        completed_at: null,
      }));
      return {
        ...reopened,
        week: mapBoardTasks(reopened.week, others),
        inbox: mapInboxTasks(reopened.inbox, others),
      };
    },
    scope: 'shown',
    undo: 'snapshot',
    report: false,
    // Taken off again on an earlier day, it is left behind once more.
    stale: ['history', 'leftBehind'],
  },
  skip: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: `${taskPath(c)}/skip`, body: c.payload }],
    effect: (lists, c, at) => withNextCopy(lists, c, at, () => null),
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['weeks', 'history'],
  },
  set_repeat: {
    queueable: 'always',
    request: (c) => [{ method: 'PUT', path: `${taskPath(c)}/repeat`, body: c.payload.repeat }],
    // A task in the inbox becomes today's copy.
    effect: (lists, c, at) => {
      const task = c.task === undefined ? undefined : findTask(lists.week, lists.inbox, c.task);
      const shown = task ?? c.shown;
      if (shown && shown.day === null) {
        return moveTask(lists, c, {
          repeat: c.payload.repeat,
          day: todayKey(new Date(at)),
          status: 'TODO',
        });
      }
      return editTask(lists, c.task, (t) => ({ ...t, repeat: c.payload.repeat }));
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['weeks', 'inbox', 'history'],
  },
  // The routine ends; its copies stay as they are, ordinary tasks from now on.
  stop_repeat: {
    queueable: 'always',
    request: (c) => [{ method: 'DELETE', path: `${taskPath(c)}/repeat` }],
    effect: (lists, c) => editTask(lists, c.task, (t) => ({ ...t, repeat: null })),
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['weeks', 'history'],
  },
  delete: {
    queueable: 'always',
    request: (c) => [{ method: 'DELETE', path: taskPath(c) }],
    effect: (lists, c) => editTask(lists, c.task, () => null),
    scope: 'shown',
    undo: 'snapshot',
    report: false,
    stale: ['leftBehind'],
  },
  update_note: {
    queueable: 'always',
    request: (c) => [{ method: 'PATCH', path: taskPath(c), body: c.payload }],
    effect: (lists, c) => editTask(lists, c.task, (t) => ({ ...t, note: c.payload.note })),
    scope: 'shown',
    undo: 'snapshot',
    report: false,
    stale: ['history'],
  },
  toggle_important: move((p) => ({ is_important: p.is_important }), ['history']),
  assign_today: move((p) => ({ day: p.day, status: 'TODO' }), ['history', 'leftBehind']),
  // Also when the task had left the shown week: it comes back into view. A task put back on a
  // past day is left behind again.
  assign_day: move((p) => ({ day: p.day, status: 'TODO' }), ['history', 'leftBehind']),
  migrate: {
    queueable: 'always',
    request: (c) => action(c, '/migrate'),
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
        day: c.payload.day,
        status: 'TODO',
        position: c.payload.position,
      };
      // The count from before the move, known at the click (the service restores its own).
      if (c.shown) {
        fields.migrated_count = c.shown.migrated_count;
        fields.pushes_since_rescue = c.shown.pushes_since_rescue;
      }
      return moveTask(lists, c, fields, true);
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['history', 'weeks', 'leftBehind'],
  },
  rename: sheetField((p) => ({ title: p.title })),
  set_estimate: sheetField((p) => ({ estimate_min: p.estimate_min })),
  set_cue: sheetField((p) => ({ cue: p.cue })),
  set_type: sheetField((p) => ({ type: p.type })),
  // The name and icon come with the change (also after a reload); the service's copy once it lands.
  set_category: sheetField(
    (p, t) => ({
      category_id: p.category_id,
      category:
        p.category !== undefined ? p.category : t.category_id === p.category_id ? t.category : null,
    }),
    (p) => ({ category_id: p.category_id }),
  ),
  // Left-behind tasks moved in one go, all known to the service. They leave the left-behind
  // list at once (offering them again would only queue a second move); to the inbox shows at
  // once, where spreading puts them is the service's rule.
  fresh_start: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: '/tasks/fresh-start', body: c.payload }],
    effect: (lists, c) => {
      const refs = c.payload.task_ids.map(String);
      const moved = (t: Task) => refs.some((ref) => isTask(t, ref));
      const left = lists.leftBehind && { leftBehind: lists.leftBehind.filter((t) => !moved(t)) };
      if (c.payload.mode !== 'inbox') return { ...lists, ...left };
      return refs.reduce<BoardLists>(
        (shown, ref) => {
          const task =
            findTask(shown.week, shown.inbox, ref) ?? c.shownTasks?.find((t) => isTask(t, ref));
          return task ? moveTask(shown, { task: ref, shown: task }, inbox) : shown;
        },
        { ...lists, ...left },
      );
    },
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: ['weeks', 'inbox', 'leftBehind'],
  },
  // A day's group in a new order: one PATCH per task whose position changed.
  reorder: {
    queueable: 'never',
    request: (c) =>
      c.payload.positions.map(({ uid, position }) => ({
        method: 'PATCH' as const,
        path: `/tasks/${uid}`,
        body: { position },
      })),
    effect: (lists, c) => ({
      ...lists,
      week:
        reorderGroup(lists.week, c.payload.day, c.payload.group, c.payload.uids)?.week ??
        lists.week,
    }),
    scope: 'shown',
    undo: 'snapshot',
    report: true,
    stale: [],
  },
  // A way out for a stuck task; the service records the choice. Made tiny or parked, it shows
  // at once and may wait in the queue like any edit: what was typed for it is never lost.
  rescue: {
    queueable: 'always',
    request: (c) => [{ method: 'POST', path: `${taskPath(c)}/rescue`, body: c.payload }],
    effect: (lists, c) => {
      const p = c.payload;
      // Any way out answers the stuck prompt, so its button goes at once.
      const answered = editTask(lists, c.task, (t) => ({ ...t, pushes_since_rescue: 0 }));
      if (p.choice === 'parked') return moveTask(answered, c, inbox);
      if (p.choice !== 'tiny' || p.title === undefined) return answered;
      const title = p.title;
      const estimate = p.estimate_min ?? null;
      return editTask(answered, c.task, (t) => ({ ...t, title, estimate_min: estimate }));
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
  task_request: sheetRequest,
};

export function kindOf<K extends ChangeKind>(kind: K): ChangeKindSpec<K> {
  return CHANGE_KINDS[kind];
}

/** The requests of a change. */
export function describeChange<K extends ChangeKind>(change: Change<K>): ChangeRequest[] {
  return kindOf<K>(change.kind).request(change);
}

/** A change's effect on the lists (the lists unchanged for a kind that shows once answered). */
export function applyChange<K extends ChangeKind>(
  lists: BoardLists,
  change: Change<K>,
  at: number,
): BoardLists {
  return kindOf<K>(change.kind).effect?.(lists, change, at) ?? lists;
}
