// The quiet line about tasks left on earlier days, and the sheet that gives them a fresh start:
// spread over the coming days, sent to the inbox, or let go. Nothing here blames anyone.
import { useState } from 'react';
import { ArrowRight } from 'lucide-react';
import { CloseButton, Dialog, dayLabel, type CalendarChoice } from '../../ui';
import { taskDayKey, type Task } from '../types';
import { leftBehindLine, pushedHint } from './leftBehind';

export type FreshStartMode = 'spread' | 'inbox';

export interface FreshStartProps {
  tasks: Task[];
  calendar: CalendarChoice;
  onMove: (tasks: Task[], mode: FreshStartMode) => void;
  onLetGo: (tasks: Task[]) => void;
}

const sheetButton =
  'flex min-h-11 w-full items-center justify-center rounded-xl border px-4 text-sm font-medium transition-colors sm:min-h-9';
const quietButton = `${sheetButton} border-neutral-200 text-neutral-700 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-200 dark:hover:bg-neutral-800`;

/** `open` is the board's: the command palette opens the sheet too. */
export function FreshStartLine({
  open,
  setOpen,
  ...props
}: FreshStartProps & { open: boolean; setOpen: (open: boolean) => void }) {
  if (props.tasks.length === 0) return null;
  return (
    <>
      <div className="flex items-center gap-3 px-1 text-sm text-neutral-600 dark:text-neutral-300">
        <span className="min-w-0 flex-1">{leftBehindLine(props.tasks.length)}</span>
        <button
          type="button"
          onClick={() => setOpen(true)}
          className="btn-quiet h-11 shrink-0 rounded-full px-3 font-medium text-blue-700 sm:h-8 dark:text-blue-300"
        >
          Fresh start
        </button>
      </div>
      {open && <FreshStartSheet {...props} onClose={() => setOpen(false)} />}
    </>
  );
}

export function FreshStartSheet({
  tasks,
  calendar,
  onMove,
  onLetGo,
  onClose,
}: FreshStartProps & { onClose: () => void }) {
  const [unticked, setUnticked] = useState<Set<number>>(() => new Set());
  const ticked = tasks.filter((t) => !unticked.has(t.id));
  const toggle = (id: number) =>
    setUnticked((now) => {
      const next = new Set(now);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const act = (fn: () => void) => () => {
    if (ticked.length === 0) return;
    fn();
    onClose();
  };
  return (
    <Dialog
      label="Fresh start"
      onClose={onClose}
      backdropClassName="fixed inset-0 z-30 flex items-end justify-center bg-black/40 sm:items-center sm:px-4"
      className="flex max-h-[92vh] w-full flex-col gap-3 rounded-t-2xl bg-white p-4 shadow-lg sm:max-w-lg sm:rounded-xl dark:bg-neutral-900"
    >
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h2 className="text-lg font-semibold text-neutral-900 dark:text-neutral-50">
            Fresh start
          </h2>
          <p className="text-sm text-neutral-600 dark:text-neutral-300">
            No catching up needed. Choose where these go.
          </p>
        </div>
        <CloseButton onClose={onClose} />
      </div>
      {/* A long pile scrolls on its own: the three ways out stay in reach below it. */}
      <ul className="thin-scrollbar -mx-1 flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-1">
        {tasks.map((task) => {
          const day = taskDayKey(task);
          return (
            <li key={task.id}>
              <label className="flex min-h-11 items-center gap-3 rounded-lg px-2 py-1 hover:bg-neutral-50 dark:hover:bg-neutral-800/60">
                <input
                  type="checkbox"
                  checked={!unticked.has(task.id)}
                  onChange={() => toggle(task.id)}
                  className="size-5 shrink-0 accent-blue-600"
                />
                <span
                  dir="auto"
                  className="min-w-0 flex-1 text-start text-sm break-words text-neutral-800 dark:text-neutral-100"
                >
                  {task.title}
                </span>
                {task.migrated_count > 0 && (
                  <span
                    title={pushedHint(task.migrated_count)}
                    className="flex shrink-0 items-center gap-0.5 rounded-full bg-orange-50 px-1.5 text-[11px] text-orange-700 dark:bg-orange-950/40 dark:text-orange-300"
                  >
                    <ArrowRight size={10} aria-hidden /> {task.migrated_count}×
                  </span>
                )}
                {day && (
                  <span className="shrink-0 text-xs text-neutral-500 dark:text-neutral-400">
                    {dayLabel(day, calendar)}
                  </span>
                )}
              </label>
            </li>
          );
        })}
      </ul>
      <div className="flex shrink-0 flex-col gap-2">
        <button
          type="button"
          disabled={ticked.length === 0}
          onClick={act(() => onMove(ticked, 'spread'))}
          className={`${sheetButton} btn-primary border-transparent`}
        >
          Spread over the coming days
        </button>
        <button
          type="button"
          disabled={ticked.length === 0}
          onClick={act(() => onMove(ticked, 'inbox'))}
          className={quietButton}
        >
          Send to the inbox
        </button>
        <button
          type="button"
          disabled={ticked.length === 0}
          onClick={act(() => onLetGo(ticked))}
          className={quietButton}
        >
          Let them go
        </button>
      </div>
    </Dialog>
  );
}
