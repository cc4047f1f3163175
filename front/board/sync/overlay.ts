// What the board shows while changes wait in the queue: the last answer read (or the stored
// copy of it) with every queued change laid over it, each by its kind's own effect, so nothing
// the person did disappears from view before it reached the service.
import type { BoardLists } from '../boardData';
import { applyChange, mapChangeIds } from './kinds';
import type { PendingChange } from './storage';

export function applyQueued(
  lists: BoardLists,
  records: PendingChange[],
  resolve: (id: number) => number,
): BoardLists {
  return records.reduce((shown, record) => {
    // A change queued against a new task reaches the service's copy once its id is known.
    const change = mapChangeIds(
      {
        kind: record.type,
        taskId: record.task_id,
        payload: record.payload,
        shown: record.shown,
        shownTasks: record.shown_tasks,
      },
      resolve,
    );
    return applyChange(shown, change, record.created_at);
  }, lists);
}
