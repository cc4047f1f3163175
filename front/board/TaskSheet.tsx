// A small detail sheet: the task's title, its quick moves, the note, and the delete.
import { useState } from 'react';
import { ArrowRight, CalendarClock, Check, Star, Trash2, X } from 'lucide-react';
import { CloseButton, Dialog, momentLabel, todayKey } from '../ui';
import { useBoard } from './context';
import { isDone, taskDayKey, type Task } from './types';

const roundButton =
  'flex h-11 items-center gap-1.5 rounded-full border px-4 text-sm font-medium transition-colors sm:h-9';
const quiet =
  'border-neutral-200 text-neutral-600 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-300 dark:hover:bg-neutral-800';

export function TaskSheet({ task, onClose }: { task: Task; onClose: () => void }) {
  const { actions, calendar, requestDelete } = useBoard();
  const done = isDone(task);
  const day = taskDayKey(task);
  const [note, setNote] = useState(task.note ?? '');
  const [title, setTitle] = useState(task.title);

  return (
    <Dialog
      label={task.title}
      onClose={onClose}
      backdropClassName="fixed inset-0 z-30 flex items-end justify-center bg-black/40 sm:items-center sm:px-4"
      className="thin-scrollbar flex max-h-[92vh] w-full flex-col gap-4 overflow-y-auto rounded-t-2xl bg-white p-4 shadow-lg sm:max-w-lg sm:rounded-xl dark:bg-neutral-900"
    >
      <div className="flex items-start gap-2">
        <button
          type="button"
          onClick={() => void (done ? actions.uncomplete(task) : actions.complete(task))}
          aria-label={done ? 'Mark as not done' : 'Mark as done'}
          className="flex size-11 shrink-0 items-center justify-center sm:size-9"
        >
          <span
            className={`flex size-6 items-center justify-center rounded-full border-2 ${
              done
                ? 'border-emerald-500 bg-emerald-500 text-white'
                : 'border-neutral-300 dark:border-neutral-600'
            }`}
          >
            {done && <Check size={14} strokeWidth={3} aria-hidden />}
          </span>
        </button>
        <input
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          onBlur={() => {
            const trimmed = title.trim();
            // An emptied field is left as it is: a task keeps a title.
            if (trimmed && trimmed !== task.title) void actions.renameTask(task, trimmed);
          }}
          onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
          aria-label="Title"
          dir="auto"
          className={`min-w-0 flex-1 rounded-lg border border-transparent bg-transparent px-2 py-2 text-base font-semibold outline-none focus:border-blue-400 ${
            done ? 'text-neutral-400 line-through' : 'text-neutral-900 dark:text-neutral-50'
          }`}
        />
        <CloseButton onClose={onClose} />
      </div>
      <div className="flex flex-wrap gap-2">
        <button
          type="button"
          onClick={() => void actions.setImportant(task, !task.is_important)}
          title={task.is_important ? 'Important' : 'Mark important'}
          aria-label={task.is_important ? 'Important' : 'Mark important'}
          className={`${roundButton} ${
            task.is_important
              ? 'border-amber-300 bg-amber-50 text-amber-500 dark:border-amber-900 dark:bg-amber-950/30'
              : quiet
          }`}
        >
          <Star size={16} fill={task.is_important ? 'currentColor' : 'none'} aria-hidden />
        </button>
        {!done && day !== null && (
          <button
            type="button"
            onClick={() => void actions.moveToTomorrow(task)}
            className={`${roundButton} ${quiet}`}
          >
            <ArrowRight size={16} aria-hidden /> Tomorrow
          </button>
        )}
        {!done && day !== todayKey() && (
          <button
            type="button"
            onClick={() => void actions.moveToToday(task)}
            className={`${roundButton} ${quiet}`}
          >
            <CalendarClock size={16} aria-hidden /> Today
          </button>
        )}
      </div>
      <label className="flex flex-col gap-1 text-xs font-medium text-neutral-500 dark:text-neutral-400">
        Note
        <textarea
          rows={3}
          value={note}
          onChange={(e) => setNote(e.target.value)}
          onBlur={() => {
            if (note !== (task.note ?? '')) void actions.updateNote(task, note);
          }}
          placeholder="Add a note…"
          dir="auto"
          className="field resize-none text-neutral-800 dark:text-neutral-100"
        />
      </label>
      <p className="text-xs text-neutral-500 dark:text-neutral-400">
        Added {momentLabel(task.created_at, calendar)}
      </p>
      <div className="flex gap-2">
        <button
          type="button"
          onClick={onClose}
          className={`${roundButton} ${quiet} flex-1 justify-center rounded-lg`}
        >
          <X size={16} aria-hidden /> Close
        </button>
        <button
          type="button"
          onClick={() => {
            requestDelete(task);
            onClose();
          }}
          className="btn-danger-quiet flex h-11 flex-1 items-center justify-center gap-1.5 border border-red-200 text-sm font-medium sm:h-9 dark:border-red-900"
        >
          <Trash2 size={16} aria-hidden /> Delete task
        </button>
      </div>
    </Dialog>
  );
}
