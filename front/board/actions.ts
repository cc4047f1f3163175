// The board's task actions: each names a change kind and its payload for runChange. What a
// kind does (request, local effect, undo, queueing) is its entry in `sync/kinds.ts`.
import type { QueryKey } from '@tanstack/react-query';
import { insertTask, mapBoardTasks, mapInboxTasks, reorderGroup } from './boardData';
import { todayKey } from '../ui';
import { nextOf, type RepeatRule } from './routines';
import {
  ALL_WEEKS,
  readLists,
  runChange,
  writeLists,
  type Change,
  type ChangeKind,
  type ChangeRequest,
  type NewTask,
  type Payloads,
  type RequestBody,
  type SheetRequestKind,
} from './sync';
import type { Category } from '../account';
import type { Group, Task, TaskType } from './types';

export type { NewTask } from './sync';

type TaskKind = Exclude<ChangeKind, 'create' | 'fresh_start' | 'reorder'>;

function about<K extends TaskKind>(task: Task, kind: K, payload: Payloads[K]): Change<K> {
  // One kind K, so the object is that kind's change.
  return { kind, task: task.uid, payload, title: task.title, shown: task } as Change<K>;
}

const none = {};

export function createBoardActions(shownWeek: QueryKey) {
  const run = <R = unknown>(
    change: Change,
    more: Omit<Parameters<typeof runChange<R>>[0], 'shownWeek' | 'change'> = {},
  ) => runChange<R>({ shownWeek, change, ...more });

  return {
    /** The task has its uid from here on: every change names it so, before and after the service has it. */
    createTask(input: NewTask): Promise<boolean> {
      const payload: Payloads['create'] = {
        uid: crypto.randomUUID(),
        title: input.title,
        is_important: input.isImportant,
        type: input.type,
      };
      if (input.day) payload.day = input.day;
      if (input.categoryId !== null) payload.category_id = input.categoryId;
      if (input.repeat) payload.repeat = input.repeat;
      return run({ kind: 'create', payload });
    },

    /**
     * A routine's copy brings its next copy along, its uid and day made here: it shows at once,
     * also offline, and the service makes that same copy once.
     */
    complete(task: Task): Promise<boolean> {
      const next = nextOf(task, todayKey());
      if (!next) return run(about(task, 'complete', none));
      return run(about(task, 'complete', next), { stale: [ALL_WEEKS] });
    },
    /** "Skip this time": the copy leaves the board, the next shows on its day. */
    skip(task: Task): Promise<boolean> {
      const next = nextOf(task, todayKey());
      return next ? run(about(task, 'skip', next)) : Promise.resolve(false);
    },
    setRepeat: (task: Task, repeat: RepeatRule) => run(about(task, 'set_repeat', { repeat })),
    stopRepeating: (task: Task) => run(about(task, 'stop_repeat', none)),
    // A routine's copy taken back: the service removes the copy its check-off made, which may
    // be on another week.
    uncomplete: (task: Task) =>
      run(about(task, 'uncomplete', none), task.repeat ? { stale: [ALL_WEEKS] } : {}),
    setImportant: (task: Task, isImportant: boolean) =>
      run(about(task, 'toggle_important', { is_important: isImportant })),
    moveToToday: (task: Task) => run(about(task, 'assign_today', { day: todayKey() })),

    /**
     * Shown only once the service answered: where the task lands is its rule. `onMoved` hears
     * of a move the service made (not of one kept in the queue, which changes nothing yet).
     */
    moveToTomorrow(task: Task, onMoved?: (moved: Task) => void): Promise<boolean> {
      return run<Task>(about(task, 'migrate', none), {
        onSuccess: (answer) => {
          if (!answer || typeof answer !== 'object') return;
          const { week, inbox } = readLists(shownWeek);
          const drop = (t: Task) => (t.uid === task.uid ? null : t);
          writeLists(
            shownWeek,
            insertTask(mapBoardTasks(week, drop), mapInboxTasks(inbox, drop), answer),
          );
          onMoved?.(answer);
        },
      });
    },

    /**
     * Moves tasks left on earlier days, as one change (queued whole when unanswered). They leave
     * the left-behind list at once; the inbox shows at once, spreading once the service placed
     * them. `onMoved` hears of the moved tasks as the service answered them.
     */
    freshStart(
      tasks: Task[],
      mode: 'inbox' | 'spread',
      onMoved?: (moved: Task[]) => void,
    ): Promise<boolean> {
      const uids = new Set(tasks.map((t) => t.uid));
      const payload: Payloads['fresh_start'] = { task_ids: tasks.map((t) => t.id), mode };
      if (mode === 'spread') payload.from = todayKey();
      // Names the change in the sync pop-up, should the service refuse it once replayed.
      const title =
        tasks.length === 1 ? tasks[0]!.title : `${tasks.length} tasks from earlier days`;
      return run<Task[]>(
        { kind: 'fresh_start', payload, shownTasks: tasks, title },
        {
          onSuccess: (answer) => {
            if (!Array.isArray(answer)) return;
            const { week, inbox } = readLists(shownWeek);
            const drop = (t: Task) => (uids.has(t.uid) ? null : t);
            let lists = { week: mapBoardTasks(week, drop), inbox: mapInboxTasks(inbox, drop) };
            for (const t of answer) lists = insertTask(lists.week, lists.inbox, t);
            writeLists(shownWeek, lists);
            onMoved?.(answer);
          },
        },
      );
    },

    /**
     * A way out for a stuck task; the service records the choice. `onDone` hears of the task as
     * the service answered it.
     */
    rescue: (task: Task, body: Payloads['rescue'], onDone?: (rescued: Task) => void) =>
      run<Task>(about(task, 'rescue', body), {
        onSuccess: (answer) => {
          if (answer && typeof answer === 'object') onDone?.(answer);
        },
      }),

    /** Puts a task back on the day a fresh start moved it away from. */
    moveBack: (task: Task, day: string) => run(about(task, 'assign_day', { day })),

    /**
     * The undo of a move to the next day: the task goes back to the day and place it left, and
     * the service forgets the move (no count, no history entry).
     */
    undoMove(moved: Task, before: Task): Promise<boolean> {
      const day = before.day;
      if (day === null) return Promise.resolve(false);
      const change = about(moved, 'undo_migrate', { day, position: before.position });
      change.shown = {
        ...moved,
        migrated_count: before.migrated_count,
        pushes_since_rescue: before.pushes_since_rescue,
      };
      return run(change);
    },

    /** Also of a task whose create still waits: the delete queues behind it. */
    deleteTask: (task: Task) => run(about(task, 'delete', none)),

    updateNote: (task: Task, note: string) => run(about(task, 'update_note', { note })),

    /**
     * The detail sheet's field changes (title, estimate, type, category, cue): written into
     * every cached week and the inbox at once; a refusal has the entries read again.
     */
    renameTask: (task: Task, title: string) => run(about(task, 'rename', { title })),
    setEstimate: (task: Task, estimate: number | null) =>
      run(about(task, 'set_estimate', { estimate_min: estimate })),
    setCue: (task: Task, cue: string | null) => run(about(task, 'set_cue', { cue })),
    setType: (task: Task, type: TaskType) => run(about(task, 'set_type', { type })),
    /** The category's name and icon go with the change: shown at once, and after a reload. */
    setCategory: (task: Task, category: Category | null) =>
      run(about(task, 'set_category', { category_id: category?.id ?? null, category })),

    /**
     * The sheet's reminder, step, breakdown and timer requests: shown once the service
     * answered; about a task whose create still waits, they wait behind it in the queue.
     */
    taskRequest(
      task: Task,
      kind: SheetRequestKind,
      method: ChangeRequest['method'],
      subpath: string,
      body?: RequestBody,
      extraStale: QueryKey[] = [],
    ): Promise<boolean> {
      const payload: Payloads[SheetRequestKind] = { method, subpath };
      if (body !== undefined) payload.body = body;
      return run(about(task, kind, payload), { stale: extraStale });
    },

    /** Never kept for later: a reorder without an answer snaps back like a refusal. */
    async reorder(dayKey: string, group: Group, orderedUids: string[]): Promise<boolean> {
      const rebuilt = reorderGroup(readLists(shownWeek).week, dayKey, group, orderedUids);
      if (!rebuilt) return false;
      return run({
        kind: 'reorder',
        payload: { day: dayKey, group, uids: orderedUids, positions: rebuilt.changed },
      });
    },
  };
}

export type BoardActions = ReturnType<typeof createBoardActions>;
