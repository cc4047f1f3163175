// The focus countdown over the sheet: the estimate counted down on a ring; at zero the
// work timer stops and the task is checked off.
import { useEffect, useRef, useState } from 'react';
import { Pause, Play, RotateCcw } from 'lucide-react';
import { CloseButton, Dialog } from '../../ui';
import { useBoard } from '../context';
import { isDone, type Task } from '../types';
import { RING_LENGTH, RING_RADIUS, countdownText, ringOffset } from './sheetTime';

export function FocusCountdown({ task, onClose }: { task: Task; onClose: () => void }) {
  const { actions } = useBoard();
  const total = (task.estimate_min ?? 0) * 60;
  const [remaining, setRemaining] = useState(total);
  const [running, setRunning] = useState(true);
  const finished = useRef(false);
  // The newest task, for the finish and close steps that run from timers.
  const latest = useRef(task);
  latest.current = task;

  const stopWork = () => {
    if (latest.current.started_at !== null)
      void actions.taskRequest(latest.current, 'stop_work', 'POST', '/stop', {});
  };

  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setRemaining((r) => Math.max(0, r - 1)), 1000);
    return () => clearInterval(timer);
  }, [running]);

  useEffect(() => {
    if (remaining > 0 || finished.current) return;
    finished.current = true;
    setRunning(false);
    stopWork();
    if (!isDone(latest.current)) void actions.complete(latest.current);
    // Runs once per opening, when the time first reaches zero.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [remaining]);

  const close = () => {
    stopWork();
    onClose();
  };
  const nextStep = (task.steps ?? []).find((s) => !s.done);

  return (
    <Dialog
      label="Focus"
      onClose={close}
      backdropClassName="fixed inset-0 z-40 flex items-center justify-center bg-black/70 px-4"
      className="flex w-full max-w-sm flex-col items-center gap-4 rounded-2xl bg-white p-5 shadow-xl dark:bg-neutral-900"
    >
      <div className="flex w-full items-center gap-2">
        <h2 className="min-w-0 flex-1 truncate font-semibold text-neutral-900 dark:text-neutral-50">
          {task.title}
        </h2>
        <CloseButton onClose={close} />
      </div>
      <div className="relative size-52">
        {/* Turned a quarter back so the arc starts at the top and grows clockwise. */}
        <svg viewBox="0 0 200 200" className="size-full -rotate-90" aria-hidden>
          <circle
            cx="100"
            cy="100"
            r={RING_RADIUS}
            strokeWidth="8"
            fill="none"
            className="stroke-neutral-200 dark:stroke-neutral-700"
          />
          <circle
            cx="100"
            cy="100"
            r={RING_RADIUS}
            strokeWidth="8"
            fill="none"
            strokeLinecap="round"
            strokeDasharray={RING_LENGTH}
            strokeDashoffset={ringOffset(remaining, total)}
            className="stroke-blue-500 transition-[stroke-dashoffset] duration-1000 ease-linear"
          />
        </svg>
        <span
          role="timer"
          className="absolute inset-0 flex items-center justify-center text-5xl font-semibold tabular-nums text-neutral-900 dark:text-neutral-50"
        >
          {countdownText(remaining)}
        </span>
      </div>
      {nextStep && (
        <p className="text-center text-sm text-neutral-600 dark:text-neutral-300" dir="auto">
          {nextStep.title}
        </p>
      )}
      <div className="flex items-center gap-4">
        <button
          type="button"
          onClick={() => setRemaining(total)}
          className="flex h-10 items-center gap-1.5 rounded-full px-3 text-sm text-neutral-600 dark:text-neutral-300"
        >
          <RotateCcw size={16} aria-hidden /> Reset
        </button>
        <button
          type="button"
          aria-label={running ? 'Pause' : 'Resume'}
          onClick={() => setRunning((r) => !r)}
          className="flex size-14 items-center justify-center rounded-full bg-blue-600 text-white hover:bg-blue-700"
        >
          {running ? <Pause size={24} aria-hidden /> : <Play size={24} aria-hidden />}
        </button>
      </div>
    </Dialog>
  );
}
