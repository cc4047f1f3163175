import { useEffect, useRef, useState } from 'react';
import { Check } from 'lucide-react';
import { useBoard } from '../context';
import { isDone, type Task } from '../types';

const BURST_MS = 450;

/**
 * The round check button. Checking plays a short burst before the card leaves the open
 * list; the completion is sent when the burst ends, or at once when the card goes away
 * during it (a day change, a list refresh), so a tick is never lost.
 */
export function CheckButton({ task }: { task: Task }) {
  const { actions } = useBoard();
  const done = isDone(task);
  const [burst, setBurst] = useState(false);
  const pending = useRef<{ timer: ReturnType<typeof setTimeout>; send: () => void } | null>(null);
  useEffect(
    () => () => {
      const waiting = pending.current;
      if (!waiting) return;
      clearTimeout(waiting.timer);
      waiting.send();
    },
    [],
  );

  const onCheck = () => {
    if (done) {
      void actions.uncomplete(task);
      return;
    }
    if (pending.current) return;
    setBurst(true);
    const send = () => {
      pending.current = null;
      void actions.complete(task);
    };
    pending.current = {
      send,
      timer: setTimeout(() => {
        setBurst(false);
        send();
      }, BURST_MS),
    };
  };

  return (
    <button
      type="button"
      onClick={onCheck}
      data-card-check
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
  );
}
