import {
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type HTMLAttributes,
  type ReactNode,
} from 'react';
import {
  ArrowRight,
  Bell,
  CalendarClock,
  Check,
  Clock,
  GripVertical,
  Info,
  RotateCcw,
  X,
  type LucideIcon,
} from 'lucide-react';
import { categoryIcon } from '../account';
import { dueText, minutesUntil, todayKey } from '../ui';
import { useBoard } from './context';
import { taskTypeInfo } from './taskTypes';
import { isDone, taskDayKey, type Task } from './types';

const BURST_MS = 450;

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

export function TaskCard({
  task,
  showDelete = false,
  drag,
}: {
  task: Task;
  showDelete?: boolean;
  drag?: DragWiring;
}) {
  const { actions, requestDelete, openTask } = useBoard();
  const done = isDone(task);
  const day = taskDayKey(task);
  const notToday = day !== todayKey();
  const inProgress = !done && !!task.started_at;
  const reminder = task.reminder ?? null;
  const now = useNow(!!reminder && !done);
  const [burst, setBurst] = useState(false);
  const burstTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(burstTimer.current ?? undefined), []);

  const onCheck = () => {
    if (done) {
      void actions.uncomplete(task);
      return;
    }
    if (burst) return;
    setBurst(true);
    // The card leaves the open list on completion; let the burst play first.
    burstTimer.current = setTimeout(() => {
      setBurst(false);
      void actions.complete(task);
    }, BURST_MS);
  };

  const type = taskTypeInfo(task.type);
  const CategoryIcon = task.category ? categoryIcon(task.category.icon) : null;
  const steps = task.steps ?? [];
  const stepsDone = steps.filter((s) => s.done).length;
  const minutes = reminder ? minutesUntil(reminder.remind_at, now) : 0;
  const migrated = task.migrated_count;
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
        className="flex items-center gap-0.5 rounded-full bg-rose-50 px-1.5 text-rose-500 dark:bg-rose-950/40 dark:text-rose-300"
      >
        <RotateCcw size={10} aria-hidden /> {task.start_count}×
      </span>,
    );
  if (migrated > 0)
    details.push(
      <span
        key="migrated"
        title={`This task has been pushed to the next day ${migrated} time${migrated > 1 ? 's' : ''} — maybe it needs a decision?`}
        className="flex items-center gap-0.5 rounded-full bg-orange-50 px-1.5 text-orange-500 dark:bg-orange-950/40 dark:text-orange-300"
      >
        <ArrowRight size={10} aria-hidden /> {migrated}×
      </span>,
    );
  const showSteps = steps.length > 0 && !done;

  return (
    <li
      ref={drag?.setNodeRef}
      style={drag?.style}
      data-task-id={task.id}
      className={`list-none rounded-xl border border-neutral-200 bg-white shadow-xs dark:border-neutral-800 dark:bg-neutral-900 ${
        done ? 'opacity-60' : ''
      } ${task.is_important && !done ? 'border-l-4 border-l-amber-400 dark:border-l-amber-400' : ''} ${drag?.dragging ? 'relative z-10 opacity-40' : ''}`}
    >
      <div className="flex items-center gap-1 py-0.5 pr-1 pl-1 sm:py-1">
        <button
          type="button"
          onClick={onCheck}
          aria-label={done ? 'Mark as not done' : 'Mark as done'}
          className="relative flex size-11 shrink-0 items-center justify-center sm:size-8"
        >
          {burst && (
            <span
              aria-hidden
              className="animate-task-check-burst absolute size-6 rounded-full bg-emerald-400/70"
            />
          )}
          <span
            className={`relative flex size-5 items-center justify-center rounded-full border-2 transition-colors ${
              done || burst
                ? 'border-emerald-500 bg-emerald-500 text-white dark:border-emerald-400 dark:bg-emerald-400'
                : 'border-neutral-300 dark:border-neutral-600'
            } ${burst ? 'animate-task-check-pop' : ''}`}
          >
            {(done || burst) && <Check size={12} strokeWidth={3} aria-hidden />}
          </span>
        </button>
        <button
          type="button"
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
              done ? 'text-neutral-400 line-through' : 'text-neutral-800 dark:text-neutral-100'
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
            onPress={() => void actions.moveToTomorrow(task)}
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
      {(details.length > 0 || showSteps) && (
        <div className="mx-3 border-t border-neutral-100 py-1.5 dark:border-neutral-800">
          {details.length > 0 && (
            <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-[11px] leading-4 text-neutral-500 dark:text-neutral-400">
              {details}
            </div>
          )}
          {showSteps && (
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
          )}
        </div>
      )}
    </li>
  );
}
