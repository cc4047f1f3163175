// The work timer: start, stop, and the "forgot to stop" end picker.
import { useState } from 'react';
import { Play, Square } from 'lucide-react';
import { elapsedText, localInputValue } from '../../ui';
import { useBoard } from '../context';
import type { RequestBody } from '../sync';
import type { Task } from '../types';
import { localInputToUtc } from './sheetTime';
import { useNow } from './useNow';

export function WorkTimer({ task }: { task: Task }) {
  const { actions } = useBoard();
  const now = useNow(30_000);
  const [busy, setBusy] = useState(false);
  const [picker, setPicker] = useState<string | null>(null);
  const running = task.started_at !== null;

  const run = async (kind: 'start_work' | 'stop_work', path: string, body?: RequestBody) => {
    setBusy(true);
    const ok = await actions.taskRequest(task, kind, 'POST', path, body);
    setBusy(false);
    if (ok && kind === 'stop_work') setPicker(null);
  };
  const endAt = picker === null ? null : localInputToUtc(picker);

  return (
    <div className="flex flex-col gap-2">
      <button
        type="button"
        disabled={busy}
        onClick={() => void (running ? run('stop_work', '/stop', {}) : run('start_work', '/start'))}
        className={`flex h-11 w-full items-center justify-center gap-2 rounded-lg text-sm font-semibold text-white disabled:opacity-60 ${
          running ? 'bg-emerald-600 hover:bg-emerald-700' : 'bg-blue-600 hover:bg-blue-700'
        }`}
      >
        {running ? (
          <>
            <span className="size-2 animate-pulse rounded-full bg-emerald-200" aria-hidden />
            In progress — {elapsedText(task.started_at!, now)}
            <Square size={12} fill="currentColor" aria-hidden /> Stop
          </>
        ) : (
          <>
            <Play size={16} aria-hidden /> Start working on this
          </>
        )}
      </button>
      {running && picker === null && (
        <button
          type="button"
          onClick={() => setPicker(localInputValue(new Date()))}
          className="self-start text-xs text-neutral-500 underline dark:text-neutral-400"
        >
          Forgot to stop it? Pick the real end time
        </button>
      )}
      {running && picker !== null && (
        <div className="flex flex-wrap items-center gap-2">
          <input
            type="datetime-local"
            aria-label="Real end time"
            value={picker}
            min={localInputValue(task.started_at!)}
            max={localInputValue(new Date())}
            onChange={(e) => setPicker(e.target.value)}
            className="field min-w-0 flex-1 text-sm"
          />
          <button
            type="button"
            disabled={endAt === null || busy}
            onClick={() => void run('stop_work', '/stop', { ended_at: endAt })}
            className="h-9 rounded-lg bg-emerald-600 px-3 text-sm font-medium text-white disabled:opacity-50"
          >
            Stop then
          </button>
          <button
            type="button"
            onClick={() => setPicker(null)}
            className="h-9 rounded-lg px-3 text-sm text-neutral-600 dark:text-neutral-300"
          >
            Cancel
          </button>
        </div>
      )}
    </div>
  );
}
