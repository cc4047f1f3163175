// The small facts under a card's title (type, category, estimate, note, reminder,
// restarts, moves) and the progress of its steps.
import { Fragment, type ReactNode } from 'react';
import { ArrowRight, Bell, Clock, Info, RotateCcw } from 'lucide-react';
import { categoryIcon } from '../../account';
import { dueText, minutesUntil } from '../../ui';
import { pushedHint, STUCK_AFTER } from '../relief';
import { ruleWords } from '../routines';
import { taskTypeInfo } from '../taskTypes';
import { isDone, type Task, type TaskStep } from '../types';

export function taskBadges(task: Task, now: Date, onStuck?: () => void): ReactNode[] {
  const done = isDone(task);
  const reminder = task.reminder ?? null;
  const type = taskTypeInfo(task.type);
  const CategoryIcon = task.category ? categoryIcon(task.category.icon) : null;
  const minutes = reminder ? minutesUntil(reminder.remind_at, now) : 0;
  const migrated = task.migrated_count;
  // A rescue answers the prompt; it comes back only after new pushes.
  const stuck = (task.pushes_since_rescue ?? migrated) >= STUCK_AFTER;
  const details: ReactNode[] = [];
  if (task.type !== 'TASK')
    details.push(
      <span key="type" className="flex items-center gap-1">
        <type.Icon size={12} aria-hidden /> {type.label}
      </span>,
    );
  if (task.category && CategoryIcon)
    details.push(
      <span key="cat" className="flex min-w-0 items-center gap-1">
        <CategoryIcon size={12} aria-hidden />
        <span className="truncate" dir="auto">
          {task.category.name}
        </span>
      </span>,
    );
  if (task.repeat)
    details.push(
      <span key="repeat" data-testid="repeat-badge" className="flex items-center gap-1">
        ↻ {ruleWords(task.repeat)}
      </span>,
    );
  if (task.estimate_min)
    details.push(
      <span key="est" className="flex items-center gap-1">
        <Clock size={12} aria-hidden /> {task.estimate_min}m
      </span>,
    );
  if (task.note)
    details.push(
      <span key="note" className="flex items-center gap-1">
        <Info size={12} aria-hidden /> Note
      </span>,
    );
  if (reminder && !done)
    details.push(
      <span
        key="rem"
        className={`flex items-center gap-1 ${minutes <= 0 ? 'text-red-600 dark:text-red-400' : ''}`}
      >
        <Bell size={12} aria-hidden /> {dueText(minutes)}
      </span>,
    );
  if (task.start_count > 5 && !done)
    details.push(
      <span
        key="restart"
        title={`Started and dropped ${task.start_count} times — this one keeps slipping. Break it down or let it go?`}
        className="flex items-center gap-0.5 rounded-full bg-rose-50 px-1.5 text-rose-700 dark:bg-rose-950/40 dark:text-rose-300"
      >
        <RotateCcw size={10} aria-hidden /> {task.start_count}×
      </span>,
    );
  if (stuck && !done && onStuck)
    details.push(
      // No title: its hint would stay under the pointer and cover the way-out sheet it opens.
      <Fragment key="migrated">
        <button
          type="button"
          onClick={onStuck}
          aria-describedby={`stuck-hint-${task.id}`}
          className="flex min-h-6 items-center gap-0.5 rounded-full bg-orange-50 px-2 font-medium text-orange-700 hover:bg-orange-100 dark:bg-orange-950/40 dark:text-orange-300 dark:hover:bg-orange-950/70"
        >
          Stuck? {migrated}×
        </button>
        <span id={`stuck-hint-${task.id}`} className="sr-only">
          {pushedHint(migrated)}
        </span>
      </Fragment>,
    );
  else if (migrated > 0)
    details.push(
      <span
        key="migrated"
        title={pushedHint(migrated)}
        className="flex items-center gap-0.5 rounded-full bg-orange-50 px-1.5 text-orange-700 dark:bg-orange-950/40 dark:text-orange-300"
      >
        <ArrowRight size={10} aria-hidden /> {migrated}×
      </span>,
    );
  return details;
}

export function StepProgress({ steps }: { steps: TaskStep[] }) {
  const stepsDone = steps.filter((s) => s.done).length;
  return (
    <div
      className="mt-1 flex items-center gap-2"
      title={`${stepsDone} of ${steps.length} steps done`}
    >
      <div className="h-1 flex-1 overflow-hidden rounded-full bg-neutral-100 dark:bg-neutral-800">
        <div
          className="h-full rounded-full bg-emerald-500"
          style={{ width: `${Math.round((stepsDone / steps.length) * 100)}%` }}
        />
      </div>
      <span className="text-[10px] text-neutral-500 tabular-nums dark:text-neutral-400">
        {stepsDone}/{steps.length}
      </span>
    </div>
  );
}
