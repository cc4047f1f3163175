// A way out for a task that keeps being pushed: four small choices, none of them a verdict.
import { useState } from 'react';
import { CloseButton, Dialog } from '../../ui';
import type { Task } from '../types';
import { tinyTitle } from './leftBehind';

export interface StuckChoices {
  onSteps: () => void;
  onTiny: (title: string, minutes: number) => void;
  onPark: () => void;
  onLetGo: () => void;
}

const TINY_MINUTES = 2;

const choice =
  'flex min-h-11 w-full items-center rounded-xl border border-neutral-200 px-4 text-left text-sm font-medium text-neutral-800 transition-colors hover:bg-neutral-100 sm:min-h-9 dark:border-neutral-700 dark:text-neutral-100 dark:hover:bg-neutral-800';

export function StuckSheet({
  task,
  onClose,
  ...choices
}: StuckChoices & { task: Task; onClose: () => void }) {
  const [tiny, setTiny] = useState<string | null>(null);
  const pick = (fn: () => void) => () => {
    fn();
    onClose();
  };
  return (
    <Dialog
      label="Let's make this easier"
      onClose={onClose}
      backdropClassName="fixed inset-0 z-40 flex items-end justify-center bg-black/40 sm:items-center sm:px-4"
      className="flex w-full flex-col gap-3 rounded-t-2xl bg-white p-4 shadow-lg sm:max-w-sm sm:rounded-xl dark:bg-neutral-900"
    >
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h2 className="text-lg font-semibold text-neutral-900 dark:text-neutral-50">
            Let's make this easier
          </h2>
          <p dir="auto" className="text-sm break-words text-neutral-600 dark:text-neutral-300">
            {task.title}
          </p>
        </div>
        <CloseButton onClose={onClose} />
      </div>
      <button type="button" className={choice} onClick={pick(choices.onSteps)}>
        Break it into steps
      </button>
      {tiny === null ? (
        <button type="button" className={choice} onClick={() => setTiny(tinyTitle(task.title))}>
          Make it tiny
        </button>
      ) : (
        <form
          className="flex flex-col gap-2 rounded-xl border border-neutral-200 p-3 dark:border-neutral-700"
          onSubmit={(e) => {
            e.preventDefault();
            const title = tiny.trim();
            if (title) pick(() => choices.onTiny(title, TINY_MINUTES))();
          }}
        >
          <label className="flex flex-col gap-1 text-xs font-medium text-neutral-600 dark:text-neutral-300">
            Make it tiny
            <input
              dir="auto"
              value={tiny}
              autoFocus
              onChange={(e) => setTiny(e.target.value)}
              className="field text-sm"
            />
          </label>
          <div className="flex items-center justify-between gap-2 text-xs text-neutral-600 dark:text-neutral-300">
            <span>{TINY_MINUTES} min</span>
            <button type="submit" className="btn-primary h-11 rounded-full px-4 text-sm sm:h-9">
              Save
            </button>
          </div>
        </form>
      )}
      {task.day !== null && (
        // Offered only where it changes something: an inbox task is parked already.
        <button type="button" className={choice} onClick={pick(choices.onPark)}>
          Park it in the inbox
        </button>
      )}
      <button type="button" className={choice} onClick={pick(choices.onLetGo)}>
        Let it go
      </button>
    </Dialog>
  );
}
