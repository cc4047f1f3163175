// The board's task actions, each a small entry for runChange.
import type { QueryKey } from '@tanstack/react-query';
import { queryClient, queryKeys } from '../service';
import { insertTask, mapBoardTasks, mapInboxTasks, relocateTask, reorderGroup } from './boardData';
import { todayKey } from '../ui';
import {
  ALL_WEEKS,
  applyToShown,
  deletedBeforeCreated,
  deleteTemporaryTask,
  lowestTemporaryId,
  markStale,
  readLists,
  resolveTaskId,
  restoreSnapshot,
  runChange,
  sendChange,
  takeSnapshot,
  writeLists,
  type ChangeRequest,
  type DirectKind,
  type Payload,
  type QueuedKind,
} from './sync';
import { showError } from './banner';
import type { Category } from '../account';
import type { Group, Task, TaskType, WeekBoard } from './types';

// Temporary ids count down from -1 for the whole page load, below any that queued
// changes from an earlier page load still refer to.
let nextTemporaryId = -1;
export function takeTemporaryId(): number {
  const id = nextTemporaryId;
  nextTemporaryId -= 1;
  return id;
}

export async function reserveTemporaryIds(): Promise<void> {
  nextTemporaryId = Math.min(nextTemporaryId, (await lowestTemporaryId()) - 1);
}

export interface NewTask {
  title: string;
  day: string | null;
  isImportant: boolean;
  type: TaskType;
  categoryId: number | null;
}

const inboxKey = queryKeys.inbox();
const historyKey = (id: number): QueryKey => queryKeys.taskHistory(id);

export function temporaryTask(input: NewTask, id: number, now = new Date()): Task {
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
    created_at: now.toISOString(),
  };
}

export function createBoardActions(shownWeek: QueryKey) {
  const relocate = (id: number, change: Partial<Task> | ((t: Task) => Task)) => () => {
    const { week, inbox } = readLists(shownWeek);
    writeLists(shownWeek, relocateTask(week, inbox, id, change));
  };
  const onTask = (task: Task, kind: QueuedKind, payload: Payload = {}) => ({
    change: { kind, taskId: task.id, payload, title: task.title },
  });
  // The sheet's field changes: written into every cached week and the inbox at once, with
  // no snapshot; a refusal has the entries read again, so the service's values return.
  const patchEverywhere = (task: Task, kind: QueuedKind, body: Payload, fields: Partial<Task>) => {
    const patch = (t: Task) => (t.id === task.id ? { ...t, ...fields } : t);
    return runChange({
      shownWeek,
      snapshot: false,
      local: () => {
        for (const [key, week] of queryClient.getQueriesData<WeekBoard>({
          queryKey: ALL_WEEKS,
        })) {
          if (week) queryClient.setQueryData(key, mapBoardTasks(week, patch));
        }
        queryClient.setQueryData<Task[]>(inboxKey, (inbox) => mapInboxTasks(inbox, patch));
      },
      ...onTask(task, kind, body),
      report: false,
      staleOnFailure: [ALL_WEEKS, inboxKey],
    });
  };

  return {
    createTask(input: NewTask): Promise<boolean> {
      const temp = temporaryTask(input, takeTemporaryId());
      const payload: Payload = {
        title: input.title,
        is_important: input.isImportant,
        type: input.type,
      };
      if (input.day) payload.day = input.day;
      if (input.categoryId !== null) payload.category_id = input.categoryId;
      payload.temp_id = temp.id;
      return runChange({
        shownWeek,
        local: () => {
          const { week, inbox } = readLists(shownWeek);
          writeLists(shownWeek, insertTask(week, inbox, temp));
        },
        change: { kind: 'create', payload },
        report: true,
        markStaleWhenKept: false,
        // The real copy replaces the temporary one, unless the task was deleted meanwhile.
        onSuccess: () => {
          if (!deletedBeforeCreated(temp.id)) markStale([ALL_WEEKS, inboxKey]);
        },
      });
    },

    complete(task: Task): Promise<boolean> {
      const completedAt = new Date().toISOString();
      return runChange({
        shownWeek,
        local: () =>
          applyToShown(shownWeek, (t) =>
            t.id === task.id ? { ...t, status: 'DONE', completed_at: completedAt } : t,
          ),
        ...onTask(task, 'complete'),
        report: false,
        stale: [historyKey(task.id)],
      });
    },

    uncomplete(task: Task): Promise<boolean> {
      return runChange({
        shownWeek,
        local: () =>
          applyToShown(shownWeek, (t) =>
            t.id === task.id ? { ...t, status: t.day ? 'TODO' : 'INBOX', completed_at: null } : t,
          ),
        ...onTask(task, 'uncomplete'),
        report: false,
        stale: [historyKey(task.id)],
      });
    },

    setImportant(task: Task, isImportant: boolean): Promise<boolean> {
      return runChange({
        shownWeek,
        local: relocate(task.id, { is_important: isImportant }),
        ...onTask(task, 'toggle_important', { is_important: isImportant }),
        report: true,
        stale: [historyKey(task.id)],
      });
    },

    moveToToday(task: Task): Promise<boolean> {
      const day = todayKey();
      return runChange({
        shownWeek,
        local: relocate(task.id, { day, status: 'TODO' }),
        ...onTask(task, 'assign_today', { day }),
        report: true,
        stale: [historyKey(task.id)],
      });
    },

    /**
     * Shown only once the service answered: where the task lands is its rule. `onMoved` hears
     * of a move the service made (not of one kept in the queue, which changes nothing yet).
     */
    moveToTomorrow(task: Task, onMoved?: (moved: Task) => void): Promise<boolean> {
      return runChange<Task>({
        shownWeek,
        snapshot: false,
        ...onTask(task, 'migrate'),
        report: true,
        onSuccess: (answer) => {
          if (!answer || typeof answer !== 'object') return;
          relocate(task.id, () => answer)();
          onMoved?.(answer);
        },
        stale: [historyKey(task.id)],
      });
    },

    /** Puts a task back on the day it was moved away from (the undo of a move). */
    moveBack(task: Task, day: string): Promise<boolean> {
      return runChange({
        shownWeek,
        // Also when the task had left the shown week: it comes back into view.
        local: () => {
          const { week, inbox } = readLists(shownWeek);
          const drop = (t: Task) => (t.id === task.id ? null : t);
          const back: Task = { ...task, day, status: 'TODO' };
          writeLists(
            shownWeek,
            insertTask(mapBoardTasks(week, drop), mapInboxTasks(inbox, drop), back),
          );
        },
        ...onTask(task, 'assign_day', { day }),
        report: true,
        stale: [historyKey(task.id)],
      });
    },

    async deleteTask(task: Task): Promise<boolean> {
      if (resolveTaskId(task.id) < 0) {
        // Not known to the service yet: the create is withdrawn, or followed by the delete.
        takeSnapshot(shownWeek);
        applyToShown(shownWeek, (t) => (t.id === task.id ? null : t));
        await deleteTemporaryTask(task.id);
        return true;
      }
      return runChange({
        shownWeek,
        local: () => applyToShown(shownWeek, (t) => (t.id === task.id ? null : t)),
        ...onTask(task, 'delete'),
        report: false,
      });
    },

    updateNote(task: Task, note: string): Promise<boolean> {
      return runChange({
        shownWeek,
        local: () => applyToShown(shownWeek, (t) => (t.id === task.id ? { ...t, note } : t)),
        ...onTask(task, 'update_note', { note }),
        report: false,
        stale: [historyKey(task.id)],
      });
    },

    /**
     * The detail sheet's field changes (title, estimate, type, category): written into every
     * cached week and the inbox at once, with no snapshot; any failure has the entries read
     * again, so the service's values return.
     */
    renameTask(task: Task, title: string): Promise<boolean> {
      return patchEverywhere(task, 'rename', { title }, { title });
    },
    setEstimate(task: Task, estimate: number | null): Promise<boolean> {
      return patchEverywhere(
        task,
        'set_estimate',
        { estimate_min: estimate },
        {
          estimate_min: estimate,
        },
      );
    },
    setType(task: Task, type: TaskType): Promise<boolean> {
      return patchEverywhere(task, 'set_type', { type }, { type });
    },
    setCategory(task: Task, category: Category | null): Promise<boolean> {
      const id = category?.id ?? null;
      return patchEverywhere(
        task,
        'set_category',
        { category_id: id },
        {
          category_id: id,
          category,
        },
      );
    },

    /**
     * The sheet's reminder, step, breakdown and timer requests: shown only once the service
     * answered, never queued; a failure changes nothing.
     */
    taskRequest(
      task: Task,
      kind: DirectKind,
      method: ChangeRequest['method'],
      subpath: string,
      body?: Payload,
      extraStale: QueryKey[] = [],
    ): Promise<boolean> {
      if (resolveTaskId(task.id) < 0) {
        // The task is only on this device: the request waits for its create in the queue.
        const payload: Payload = { method, subpath };
        if (body !== undefined) payload.body = body;
        return runChange({
          shownWeek,
          snapshot: false,
          ...onTask(task, 'task_request', payload),
          report: false,
          stale: [ALL_WEEKS, inboxKey, ...extraStale],
        });
      }
      return runChange({
        shownWeek,
        snapshot: false,
        request: { kind, method, path: `/tasks/${resolveTaskId(task.id)}${subpath}`, body },
        report: false,
        stale: [ALL_WEEKS, inboxKey, ...extraStale],
      });
    },

    /** Never kept for later: a reorder without an answer snaps back like a refusal. */
    async reorder(dayKey: string, group: Group, orderedIds: number[]): Promise<boolean> {
      const rebuilt = reorderGroup(readLists(shownWeek).week, dayKey, group, orderedIds);
      if (!rebuilt) return false;
      const snapshot = takeSnapshot(shownWeek);
      writeLists(shownWeek, { week: rebuilt.week, inbox: undefined });
      const results = await Promise.allSettled(
        rebuilt.changed.map(({ id, position }) =>
          sendChange({
            kind: 'reorder',
            method: 'PATCH',
            path: `/tasks/${resolveTaskId(id)}`,
            body: { position },
          }),
        ),
      );
      const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
      if (!failed) return true;
      restoreSnapshot(snapshot);
      showError(failed.reason);
      return false;
    },
  };
}

export type BoardActions = ReturnType<typeof createBoardActions>;
