// The board's task actions, each a small entry for runChange.
import type { QueryKey } from '@tanstack/react-query';
import { queryClient, queryKeys, serviceClient } from '../service';
import { insertTask, mapBoardTasks, mapInboxTasks, relocateTask, reorderGroup } from './boardData';
import { todayKey } from '../ui';
import {
  ALL_WEEKS,
  applyToShown,
  markStale,
  readLists,
  runChange,
  takeSnapshot,
  restoreSnapshot,
  writeLists,
} from './changes';
import { showError } from './banner';
import type { Group, Task, TaskType, WeekBoard } from './types';

// Temporary ids count down from -1 for the whole page load.
let nextTemporaryId = -1;
export function takeTemporaryId(): number {
  const id = nextTemporaryId;
  nextTemporaryId -= 1;
  return id;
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

  return {
    createTask(input: NewTask): Promise<boolean> {
      const temp = temporaryTask(input, takeTemporaryId());
      const body: Record<string, unknown> = {
        title: input.title,
        is_important: input.isImportant,
        type: input.type,
      };
      if (input.day) body.day = input.day;
      if (input.categoryId !== null) body.category_id = input.categoryId;
      return runChange({
        shownWeek,
        local: () => {
          const { week, inbox } = readLists(shownWeek);
          writeLists(shownWeek, insertTask(week, inbox, temp));
        },
        send: () => serviceClient.post<Task>('/tasks', body),
        report: true,
        queued: {
          kind: 'create',
          payload: { ...body, temp_id: temp.id },
          markStaleWhenKept: false,
        },
        stale: [ALL_WEEKS, inboxKey],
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
        send: () => serviceClient.post(`/tasks/${task.id}/complete`),
        report: false,
        queued: { kind: 'complete', payload: {}, taskId: task.id },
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
        send: () => serviceClient.post(`/tasks/${task.id}/uncomplete`),
        report: false,
        queued: { kind: 'uncomplete', payload: {}, taskId: task.id },
        stale: [historyKey(task.id)],
      });
    },

    setImportant(task: Task, isImportant: boolean): Promise<boolean> {
      return runChange({
        shownWeek,
        local: relocate(task.id, { is_important: isImportant }),
        send: () => serviceClient.patch(`/tasks/${task.id}`, { is_important: isImportant }),
        report: true,
        queued: {
          kind: 'toggle_important',
          payload: { is_important: isImportant },
          taskId: task.id,
        },
        stale: [historyKey(task.id)],
      });
    },

    moveToToday(task: Task): Promise<boolean> {
      const day = todayKey();
      return runChange({
        shownWeek,
        local: relocate(task.id, { day, status: 'TODO' }),
        send: () => serviceClient.patch(`/tasks/${task.id}`, { day }),
        report: true,
        queued: { kind: 'assign_today', payload: { day }, taskId: task.id },
        stale: [historyKey(task.id)],
      });
    },

    // Shown only once the service answered: where the task lands is its rule.
    moveToTomorrow(task: Task): Promise<boolean> {
      return runChange<Task>({
        shownWeek,
        snapshot: false,
        send: () => serviceClient.post<Task>(`/tasks/${task.id}/migrate`),
        report: true,
        queued: { kind: 'migrate', payload: {}, taskId: task.id },
        onSuccess: (answer) => {
          if (answer && typeof answer === 'object') relocate(task.id, () => answer)();
        },
        stale: [historyKey(task.id)],
      });
    },

    deleteTask(task: Task): Promise<boolean> {
      return runChange({
        shownWeek,
        local: () => applyToShown(shownWeek, (t) => (t.id === task.id ? null : t)),
        send: () => serviceClient.delete(`/tasks/${task.id}`),
        report: false,
        // A task the service never confirmed has nothing to delete there.
        queued: task.id > 0 ? { kind: 'delete', payload: {}, taskId: task.id } : undefined,
      });
    },

    updateNote(task: Task, note: string): Promise<boolean> {
      return runChange({
        shownWeek,
        local: () => applyToShown(shownWeek, (t) => (t.id === task.id ? { ...t, note } : t)),
        send: () => serviceClient.patch(`/tasks/${task.id}`, { note }),
        report: false,
        queued: { kind: 'update_note', payload: { note }, taskId: task.id },
        stale: [historyKey(task.id)],
      });
    },

    /**
     * The detail sheet's rename: written into every cached week and the inbox at once, with
     * no snapshot; any failure has the entries read again, so the service's title returns.
     */
    async renameTask(task: Task, title: string): Promise<boolean> {
      const rename = (t: Task) => (t.id === task.id ? { ...t, title } : t);
      for (const [key, week] of queryClient.getQueriesData<WeekBoard>({ queryKey: ALL_WEEKS })) {
        if (week) queryClient.setQueryData(key, mapBoardTasks(week, rename));
      }
      queryClient.setQueryData<Task[]>(inboxKey, (inbox) => mapInboxTasks(inbox, rename));
      try {
        await serviceClient.patch(`/tasks/${task.id}`, { title });
        return true;
      } catch {
        markStale([ALL_WEEKS, inboxKey]);
        return false;
      }
    },

    /** Never kept for later: a reorder without an answer snaps back like a refusal. */
    async reorder(dayKey: string, group: Group, orderedIds: number[]): Promise<boolean> {
      const rebuilt = reorderGroup(readLists(shownWeek).week, dayKey, group, orderedIds);
      if (!rebuilt) return false;
      const snapshot = takeSnapshot(shownWeek);
      writeLists(shownWeek, { week: rebuilt.week, inbox: undefined });
      const results = await Promise.allSettled(
        rebuilt.changed.map(({ id, position }) =>
          serviceClient.patch(`/tasks/${id}`, { position }),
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
