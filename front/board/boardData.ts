// Pure operations on a week and the inbox list. Every local change of the board
// goes through these, so the cached copies always keep the service's shape.
import type { BoardDay, Group, Task, WeekBoard } from './types';
import { isDone, taskDayKey } from './types';

type TaskMap = (task: Task) => Task | null | undefined;

function mapList(list: Task[], fn: TaskMap): Task[] {
  const out: Task[] = [];
  for (const task of list) {
    const next = fn(task);
    if (next) out.push(next);
  }
  return out;
}

export function mapBoardTasks(week: WeekBoard | undefined, fn: TaskMap): WeekBoard | undefined {
  if (!week) return week;
  return {
    ...week,
    days: week.days.map((day) => ({
      ...day,
      important: mapList(day.important, fn),
      regular: mapList(day.regular, fn),
    })),
  };
}

export function mapInboxTasks(inbox: Task[] | undefined, fn: TaskMap): Task[] | undefined {
  return inbox ? mapList(inbox, fn) : inbox;
}

export interface BoardLists {
  week: WeekBoard | undefined;
  inbox: Task[] | undefined;
  /** The open tasks left on earlier days, where a change has an effect on them. */
  leftBehind?: Task[] | undefined;
}

/**
 * How a change names its task: the uid. Changes queued by an earlier version of the app name
 * it by the service's id, in decimal (a uid never reads as a number), so both match.
 */
export type TaskRef = string;

export function isTask(task: Task, ref: TaskRef): boolean {
  return task.uid === ref || (task.id > 0 && String(task.id) === ref);
}

export function insertTask(
  week: WeekBoard | undefined,
  inbox: Task[] | undefined,
  task: Task,
): BoardLists {
  const day = taskDayKey(task);
  if (day === null) return { week, inbox: inbox ? [task, ...inbox] : inbox };
  if (!week) return { week, inbox };
  const group: Group = task.is_important ? 'important' : 'regular';
  return {
    inbox,
    week: {
      ...week,
      days: week.days.map((d) =>
        d.date.slice(0, 10) === day ? { ...d, [group]: [...d[group], task] } : d,
      ),
    },
  };
}

export function findTask(
  week: WeekBoard | undefined,
  inbox: Task[] | undefined,
  ref: TaskRef,
): Task | undefined {
  const match = (t: Task) => isTask(t, ref);
  for (const day of week?.days ?? []) {
    const found = day.important.find(match) ?? day.regular.find(match);
    if (found) return found;
  }
  return inbox?.find(match);
}

export function relocateTask(
  week: WeekBoard | undefined,
  inbox: Task[] | undefined,
  ref: TaskRef,
  change: Partial<Task> | ((task: Task) => Task),
): BoardLists {
  const task = findTask(week, inbox, ref);
  if (!task) return { week, inbox };
  const drop = (t: Task) => (isTask(t, ref) ? null : t);
  const moved = typeof change === 'function' ? change(task) : { ...task, ...change };
  return insertTask(mapBoardTasks(week, drop), mapInboxTasks(inbox, drop), moved);
}

/** Like insertTask, but the task takes its place by position in its day's group. */
export function insertTaskByPosition(
  week: WeekBoard | undefined,
  inbox: Task[] | undefined,
  task: Task,
): BoardLists {
  const lists = insertTask(week, inbox, task);
  const day = taskDayKey(task);
  if (day === null || !lists.week) return lists;
  const group: Group = task.is_important ? 'important' : 'regular';
  return {
    inbox: lists.inbox,
    week: {
      ...lists.week,
      days: lists.week.days.map((d) =>
        d.date.slice(0, 10) === day
          ? { ...d, [group]: [...d[group]].sort((a, b) => a.position - b.position) }
          : d,
      ),
    },
  };
}

/** The week and inbox without the given tasks (those waiting in the undo window). */
export function withoutTasks(lists: BoardLists, hidden: ReadonlySet<string>): BoardLists {
  if (hidden.size === 0) return lists;
  const keep = (t: Task) => (hidden.has(t.uid) ? null : t);
  return { week: mapBoardTasks(lists.week, keep), inbox: mapInboxTasks(lists.inbox, keep) };
}

export function findDay(week: WeekBoard | undefined, key: string): BoardDay | undefined {
  return week?.days.find((d) => d.date.slice(0, 10) === key.slice(0, 10));
}

/** The open tasks of a day, important first, each group in the order received. */
export function openTasks(day: BoardDay): Task[] {
  return [...day.important.filter((t) => !isDone(t)), ...day.regular.filter((t) => !isDone(t))];
}

export function doneTasks(day: BoardDay): Task[] {
  return [...day.important, ...day.regular].filter(isDone);
}

export function dayCounts(day: BoardDay): { open: number; done: number; importantOpen: number } {
  const done = doneTasks(day).length;
  const total = day.important.length + day.regular.length;
  return {
    open: total - done,
    done,
    importantOpen: day.important.filter((t) => !isDone(t)).length,
  };
}

export function countsText(counts: { open: number; done: number }): string {
  const parts: string[] = [];
  if (counts.open > 0) parts.push(`${counts.open} open`);
  if (counts.done > 0) parts.push(`${counts.done} done`);
  return parts.join(' · ');
}

export interface Reordered {
  week: WeekBoard;
  /** The tasks whose position changed, with their new position. */
  changed: { uid: string; position: number }[];
}

/**
 * Rewrites one group of one day in the given order of uids. Positions follow the new
 * order; done tasks keep their positions and come last. Nothing to send gives null.
 */
export function reorderGroup(
  week: WeekBoard | undefined,
  dayKey: string,
  group: Group,
  orderedUids: string[],
): Reordered | null {
  const day = findDay(week, dayKey);
  if (!week || !day) return null;
  const list = day[group];
  const changed: { uid: string; position: number }[] = [];
  const rebuilt: Task[] = [];
  orderedUids.forEach((uid, index) => {
    const task = list.find((t) => t.uid === uid);
    if (!task || rebuilt.includes(task)) return;
    if (task.position !== index) changed.push({ uid, position: index });
    rebuilt.push({ ...task, position: index });
  });
  if (changed.length === 0) return null;
  const done = list.filter(isDone);
  const rest = list.filter((t) => !isDone(t) && !rebuilt.some((r) => r.uid === t.uid));
  const next: BoardDay = { ...day, [group]: [...rebuilt, ...rest, ...done] };
  return { week: { ...week, days: week.days.map((d) => (d === day ? next : d)) }, changed };
}

/**
 * The new order of a group after dropping one card on another, or null when the drop
 * changes nothing: no target, the card itself, or a target in the other group.
 */
export function dropOrder(
  day: BoardDay,
  activeId: string,
  overId: string | null,
): { group: Group; ids: string[] } | null {
  if (overId === null || overId === activeId) return null;
  const groupOf = (uid: string): Group | null =>
    day.important.some((t) => t.uid === uid)
      ? 'important'
      : day.regular.some((t) => t.uid === uid)
        ? 'regular'
        : null;
  const group = groupOf(activeId);
  if (group === null || group !== groupOf(overId)) return null;
  const ids = day[group].filter((t) => !isDone(t)).map((t) => t.uid);
  const from = ids.indexOf(activeId);
  const to = ids.indexOf(overId);
  if (from < 0 || to < 0) return null;
  ids.splice(from, 1);
  ids.splice(to, 0, activeId);
  return { group, ids };
}
