// What the board shows while changes wait in the queue: the last answer read (or the
// stored copy of it) with every queued change laid over it, so nothing the user did
// disappears from view before it reached the service.
import { todayKey } from '../ui';
import { temporaryTask } from './actions';
import {
  insertTask,
  mapBoardTasks,
  mapInboxTasks,
  relocateTask,
  type BoardLists,
} from './boardData';
import { resolveTaskId, type PendingChange } from './sync';
import type { Task, TaskType } from './types';

function createdTask(record: PendingChange): Task | null {
  const p = record.payload;
  if (typeof p.temp_id !== 'number' || typeof p.title !== 'string') return null;
  return temporaryTask(
    {
      title: p.title,
      day: typeof p.day === 'string' ? p.day : null,
      isImportant: p.is_important === true,
      type: (typeof p.type === 'string' ? p.type : 'TASK') as TaskType,
      categoryId: typeof p.category_id === 'number' ? p.category_id : null,
    },
    p.temp_id,
    new Date(record.created_at),
  );
}

function applyOne(lists: BoardLists, record: PendingChange, known: Set<number>): BoardLists {
  // A change queued against a new task reaches the service's copy once its id is known.
  const id = record.task_id === undefined ? undefined : resolveTaskId(record.task_id);
  const edit = (fn: (t: Task) => Task | null): BoardLists => ({
    week: mapBoardTasks(lists.week, (t) => (t.id === id ? fn(t) : t)),
    inbox: mapInboxTasks(lists.inbox, (t) => (t.id === id ? fn(t) : t)),
  });
  const move = (change: Partial<Task>) =>
    id === undefined ? lists : relocateTask(lists.week, lists.inbox, id, change);
  const kind = record.type;
  switch (kind) {
    case 'create': {
      const task = createdTask(record);
      if (!task || known.has(task.id)) return lists;
      known.add(task.id);
      return insertTask(lists.week, lists.inbox, task);
    }
    case 'complete':
      return edit((t) => ({
        ...t,
        status: 'DONE',
        completed_at: new Date(record.created_at).toISOString(),
      }));
    case 'uncomplete':
      return edit((t) => ({ ...t, status: t.day ? 'TODO' : 'INBOX', completed_at: null }));
    case 'delete':
      return edit(() => null);
    case 'update_note':
      return edit((t) => ({
        ...t,
        note: typeof record.payload.note === 'string' ? record.payload.note : t.note,
      }));
    case 'rename':
    case 'set_estimate':
    case 'set_type':
    case 'set_category': {
      const fields: Partial<Task> = {};
      const p = record.payload;
      if (typeof p.title === 'string') fields.title = p.title;
      if ('estimate_min' in p)
        fields.estimate_min = typeof p.estimate_min === 'number' ? p.estimate_min : null;
      if (typeof p.type === 'string') fields.type = p.type as TaskType;
      if ('category_id' in p) {
        const category = typeof p.category_id === 'number' ? p.category_id : null;
        // The category's name and icon come with the service's copy once it lands.
        return edit((t) => ({
          ...t,
          category_id: category,
          category: t.category_id === category ? t.category : null,
        }));
      }
      return edit((t) => ({ ...t, ...fields }));
    }
    case 'task_request':
      // Steps, reminder and timer show once the service made them.
      return lists;
    case 'toggle_important':
      return move({ is_important: record.payload.is_important === true });
    case 'assign_today':
    case 'assign_day':
      return move({ day: String(record.payload.day ?? todayKey()), status: 'TODO' });
    case 'migrate':
      // Where a migrated task lands is the service's rule; it shows after the replay.
      return lists;
    default: {
      const unknown: never = kind;
      return unknown;
    }
  }
}

export function applyQueued(lists: BoardLists, records: PendingChange[]): BoardLists {
  // The ids on the board, gathered once: a long queue of captures is laid over a long
  // day on every read while it replays.
  const known = new Set<number>((lists.inbox ?? []).map((t) => t.id));
  for (const day of lists.week?.days ?? []) {
    for (const t of [...day.important, ...day.regular]) known.add(t.id);
  }
  return records.reduce((shown, record) => applyOne(shown, record, known), lists);
}
