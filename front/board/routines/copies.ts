// What the board does with a routine's copies on its own cached lists: the next copy made at
// a check-off or a skip (the service makes the same one, under the same uid, when the change
// arrives), and a copy missed on an earlier day shown on today, as the service's week read does.
import { useUserStore } from '../../account';
import { addDays, toDayKey } from '../../ui';
import { mapBoardTasks } from '../boardData';
import { isDone, taskDayKey, type Task, type WeekBoard } from '../types';
import { nextDue, type RepeatRule } from './rule';

/** The person's number of important places on a day (3 unless the profile says). */
function importantSlots(): number {
  const slots = useUserStore.getState().user?.important_slots;
  return typeof slots === 'number' ? slots : 3;
}

/** An open copy of a routine that still repeats. */
export function isOpenRoutineCopy(task: Task): task is Task & { repeat: RepeatRule } {
  return !!task.repeat && !isDone(task) && task.day !== null;
}

/**
 * The day of the copy after one finished or skipped today: the rule's next day after the
 * copy's day or today, whichever is later; N days from today for "N days after done".
 */
export function nextCopyDay(rule: RepeatRule, copyDay: string, today: string): string {
  if (rule.kind === 'AFTER_DONE') return toDayKey(addDays(today, Math.max(1, rule.every)));
  return nextDue(rule, copyDay > today ? copyDay : today);
}

/** The next copy a check-off or skip of the task carries: a new uid, on the rule's next day. */
export function nextOf(
  task: Task,
  today: string,
  uid: string = crypto.randomUUID(),
): { next_uid: string; next_day: string } | null {
  if (!isOpenRoutineCopy(task)) return null;
  return { next_uid: uid, next_day: nextCopyDay(task.repeat, task.day ?? today, today) };
}

function openImportant(week: WeekBoard | undefined, day: string): number {
  const d = week?.days.find((x) => x.date.slice(0, 10) === day);
  return d ? d.important.filter((t) => !isDone(t)).length : 0;
}

/** The reminder at the same time of day on the new day. */
function movedReminder(reminder: Task['reminder'], from: string | null, day: string) {
  if (!reminder || !from) return reminder ?? null;
  const at = new Date(reminder.remind_at);
  if (Number.isNaN(at.getTime())) return reminder;
  const shift = new Date(`${day}T00:00:00Z`).getTime() - new Date(`${from}T00:00:00Z`).getTime();
  return { ...reminder, remind_at: new Date(at.getTime() + shift).toISOString() };
}

/**
 * The next copy as the service will make it: the routine's title, note, cue, estimate,
 * category, type, steps unchecked and reminder time; important while the day has a free place.
 */
export function nextCopy(
  copy: Task,
  uid: string,
  day: string,
  week: WeekBoard | undefined,
  at: number,
): Task {
  const next: Task = {
    ...copy,
    id: 0,
    uid,
    day,
    status: 'TODO',
    position: 0,
    migrated_count: 0,
    started_at: null,
    start_count: 0,
    completed_at: null,
    created_at: new Date(at).toISOString(),
    is_important: copy.is_important && openImportant(week, day) < importantSlots(),
    reminder: movedReminder(copy.reminder, taskDayKey(copy), day),
    routine_key: copy.routine_key ?? copy.uid,
  };
  if (copy.steps) next.steps = copy.steps.map((s) => ({ ...s, done: false }));
  return next;
}

/** Whether a task is another open copy of the same routine as `copy`. */
export function sameRoutineOpen(copy: Task, other: Task): boolean {
  if (other.uid === copy.uid || isDone(other)) return false;
  if (copy.routine_id != null && other.routine_id === copy.routine_id) return true;
  return other.routine_key !== undefined && other.routine_key === (copy.routine_key ?? copy.uid);
}

/**
 * The week containing today with every open routine copy left on an earlier day shown on
 * today: a missed routine is one card, never left behind. The stored day is the service's
 * business; this is only where the card shows.
 */
export function missedOnToday(week: WeekBoard | undefined, today: string): WeekBoard | undefined {
  if (!week || !week.days.some((d) => d.date.slice(0, 10) === today)) return week;
  const missed: Task[] = [];
  const lifted = mapBoardTasks(week, (t) => {
    const day = taskDayKey(t);
    if (day !== null && day < today && isOpenRoutineCopy(t)) {
      missed.push({ ...t, day: today });
      return null;
    }
    return t;
  });
  if (missed.length === 0 || !lifted) return week;
  return {
    ...lifted,
    days: lifted.days.map((d) => {
      if (d.date.slice(0, 10) !== today) return d;
      const important = missed.filter((t) => t.is_important);
      const regular = missed.filter((t) => !t.is_important);
      return {
        ...d,
        important: [...d.important, ...important],
        regular: [...d.regular, ...regular],
      };
    }),
  };
}
