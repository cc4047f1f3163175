// One task on the board: check button, title (opens the detail sheet), quick actions,
// and the facts and step progress under it.
import { memo, useEffect, useState, type CSSProperties, type HTMLAttributes } from 'react';
import { ArrowRight, CalendarClock, GripVertical, X, type LucideIcon } from 'lucide-react';
import { todayKey } from '../../ui';
import { CheckButton } from './CheckButton';
import { useBoard } from '../context';
import { StepProgress, taskBadges } from './TaskBadges';
import { isDone, taskDayKey, type Task } from '../types';

export interface DragWiring {
  setNodeRef: (el: HTMLElement | null) => void;
  setHandleRef: (el: HTMLElement | null) => void;
  handleProps: HTMLAttributes<HTMLElement>;
  style: CSSProperties;
  dragging: boolean;
}

/** Renews "now" every 30 seconds while a reminder text is shown. */
function useNow(active: boolean): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    if (!active) return;
    setNow(new Date());
    const timer = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

const iconButton =
  'btn-quiet btn-quiet-round flex size-11 shrink-0 items-center justify-center sm:size-8';

function CardAction({
  label,
  Icon,
  onPress,
  danger = false,
}: {
  label: string;
  Icon: LucideIcon;
  onPress: () => void;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      onClick={onPress}
      title={label}
      aria-label={label}
      className={`${iconButton} ${danger ? 'hover:!text-red-600' : ''}`}
    >
      <Icon size={16} aria-hidden />
    </button>
  );
}

/**
 * Drawn again only when its own task (or drag state) changed: a capture or a refresh of a
 * long day leaves every other card alone, as the lists keep unchanged tasks' objects.
 */
export const TaskCard = memo(function TaskCard({
  task,
  showDelete = false,
  drag,
}: {
  task: Task;
  showDelete?: boolean;
  drag?: DragWiring;
}) {
  const { actions, requestDelete, moveToTomorrow, openTask, openStuck } = useBoard();
  const done = isDone(task);
  const day = taskDayKey(task);
  const notToday = day !== todayKey();
  const inProgress = !done && !!task.started_at;
  const reminder = task.reminder ?? null;
  const now = useNow(!!reminder && !done);
  const steps = task.steps ?? [];
  const details = taskBadges(task, now, () => openStuck(task));
  const cue = !done && task.cue ? task.cue : null;
  const showSteps = steps.length > 0 && !done;

  return (
    <li
      ref={drag?.setNodeRef}
      style={drag?.style}
      data-task-id={task.id}
      data-task-uid={task.uid}
      // The card a key acts on shows it: the ring is the card's, not only its button's.
      className={`list-none scroll-my-2 rounded-xl border border-neutral-200 shadow-xs has-[:focus-visible]:ring-2 has-[:focus-visible]:ring-blue-500 dark:border-neutral-800 ${
        // Done cards are told apart by tint and strike-through, never by fading the text.
        done ? 'bg-neutral-50 dark:bg-neutral-900/60' : 'bg-white dark:bg-neutral-900'
      } ${task.is_important && !done ? 'border-l-4 border-l-amber-400 dark:border-l-amber-400' : ''} ${drag?.dragging ? 'relative z-10 opacity-40' : ''}`}
    >
      <div className="flex items-center gap-1 py-0.5 pr-1 pl-1 sm:py-1">
        <CheckButton task={task} />
        <button
          type="button"
          data-card-open
          onClick={() => openTask(task)}
          className="flex min-h-11 min-w-0 flex-1 items-center gap-2 py-1 text-left text-sm sm:min-h-8"
        >
          {inProgress && (
            <span className="relative flex size-2 shrink-0" title="In progress right now">
              <span className="absolute inline-flex size-full animate-ping rounded-full bg-emerald-400 opacity-75" />
              <span className="relative inline-flex size-2 rounded-full bg-emerald-400" />
            </span>
          )}
          <span
            dir="auto"
            className={`min-w-0 flex-1 text-start break-words ${
              done
                ? 'text-neutral-500 line-through dark:text-neutral-400'
                : 'text-neutral-800 dark:text-neutral-100'
            }`}
          >
            {task.title}
          </span>
        </button>
        {drag && !done && (
          <button
            type="button"
            ref={drag.setHandleRef}
            {...drag.handleProps}
            title="Drag to reorder"
            aria-label="Drag to reorder"
            className={`${iconButton} cursor-grab touch-none active:cursor-grabbing`}
          >
            <GripVertical size={16} aria-hidden />
          </button>
        )}
        {!done && day !== null && (
          <CardAction
            label="Move to tomorrow"
            Icon={ArrowRight}
            onPress={() => moveToTomorrow(task)}
          />
        )}
        {!done && notToday && (
          <CardAction
            label="Move to today"
            Icon={CalendarClock}
            onPress={() => void actions.moveToToday(task)}
          />
        )}
        {showDelete && (
          <CardAction label="Delete" Icon={X} onPress={() => requestDelete(task)} danger />
        )}
      </div>
      {cue && (
        <p className="-mt-1 flex gap-1 px-3 pb-1.5 text-xs text-neutral-500 dark:text-neutral-400">
          <span aria-hidden>↳</span>
          <span dir="auto" className="min-w-0 flex-1 text-start break-words">
            {cue}
          </span>
        </p>
      )}
      {(details.length > 0 || showSteps) && (
        <div className="mx-3 border-t border-neutral-100 py-1.5 dark:border-neutral-800">
          {details.length > 0 && (
            <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-[11px] leading-4 text-neutral-500 dark:text-neutral-400">
              {details}
            </div>
          )}
          {showSteps && <StepProgress steps={steps} />}
        </div>
      )}
    </li>
  );
});
