// The task detail sheet: everything about one task in one scrolling panel. It belongs to
// the card it was opened from and closes when that card leaves its list.
import { useEffect, useId, useRef, useState } from 'react';
import {
  ArrowRight,
  CalendarClock,
  Check,
  Clock,
  History,
  Sparkles,
  Star,
  Timer,
  Trash2,
  X,
} from 'lucide-react';
import { categoryIcon, useCategories } from '../../account';
import { CloseButton, Dialog, momentLabel, todayKey } from '../../ui';
import { useBoard } from '../context';
import { TASK_TYPES } from '../taskTypes';
import { CUE_MAX, isDone, taskDayKey, type Task } from '../types';
import { FocusCountdown } from './FocusCountdown';
import { HistoryList } from './SheetHistory';
import { ReminderSection } from './SheetReminder';
import { RepeatSection } from './SheetRepeat';
import { StepsSection } from './SheetSteps';
import { WorkTimer } from './WorkTimer';
import { chip, chipOff, chipOn, sectionTitle } from './sheetStyles';
import { useNow } from './useNow';
import { learnedMinutes } from '../relief';

const ESTIMATES = [5, 15, 30, 60] as const;

const roundButton =
  'flex h-11 items-center gap-1.5 rounded-full border px-4 text-sm font-medium transition-colors sm:h-9';
const quiet =
  'border-neutral-200 text-neutral-600 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-300 dark:hover:bg-neutral-800';

export function TaskSheet({
  task,
  onClose,
  at,
}: {
  task: Task;
  onClose: () => void;
  /** 'steps': opens scrolled to the steps, ready to add one. */
  at?: 'steps';
}) {
  const { actions, calendar, requestDelete, moveToTomorrow, estimates } = useBoard();
  const [cue, setCue] = useState(task.cue ?? '');
  const cueCountId = useId();
  const cueNearBound = cue.length >= CUE_MAX - 20;
  const stepsRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (at !== 'steps') return;
    stepsRef.current?.scrollIntoView({ block: 'center' });
    // The field for a new step is the last one of the section.
    const fields = stepsRef.current?.querySelectorAll<HTMLInputElement>('input');
    fields?.[fields.length - 1]?.focus();
  }, [at]);
  const usual = learnedMinutes(estimates, task.type, task.category_id);
  const done = isDone(task);
  const day = taskDayKey(task);
  const [note, setNote] = useState(task.note ?? '');
  const [title, setTitle] = useState(task.title);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [focusOpen, setFocusOpen] = useState(false);
  const now = useNow(30_000);
  const categories = useCategories();
  const estimate = task.estimate_min;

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
      {!done && <WorkTimer task={task} />}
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
            onClick={() => moveToTomorrow(task)}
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
      <section className="flex flex-col gap-2">
        <h3 className={sectionTitle}>Type</h3>
        <div className="flex flex-wrap gap-1.5">
          {TASK_TYPES.map(({ value, label, Icon }) => (
            <button
              key={value}
              type="button"
              title={label}
              aria-label={label}
              aria-pressed={task.type === value}
              onClick={() => void actions.setType(task, value)}
              className={`flex size-9 items-center justify-center rounded-full border ${
                task.type === value ? chipOn : chipOff
              }`}
            >
              <Icon size={16} aria-hidden />
            </button>
          ))}
        </div>
      </section>
      {categories.length > 0 && (
        <section className="flex flex-col gap-2">
          <h3 className={sectionTitle}>Category</h3>
          <div className="flex flex-wrap gap-1.5">
            <button
              type="button"
              aria-pressed={task.category_id === null}
              onClick={() => void actions.setCategory(task, null)}
              className={`${chip} ${task.category_id === null ? chipOn : chipOff}`}
            >
              None
            </button>
            {categories.map((category) => {
              const Icon = categoryIcon(category.icon);
              const on = task.category_id === category.id;
              return (
                <button
                  key={category.id}
                  type="button"
                  aria-pressed={on}
                  onClick={() => void actions.setCategory(task, category)}
                  className={`${chip} ${on ? chipOn : chipOff}`}
                >
                  <Icon size={14} aria-hidden />
                  {category.name}
                </button>
              );
            })}
          </div>
        </section>
      )}
      <section className="flex flex-col gap-2">
        <h3 className={sectionTitle}>
          <Clock size={14} aria-hidden /> Estimate
        </h3>
        <div className="flex flex-wrap gap-1.5">
          {ESTIMATES.map((minutes) => (
            <button
              key={minutes}
              type="button"
              aria-pressed={estimate === minutes}
              onClick={() => void actions.setEstimate(task, estimate === minutes ? null : minutes)}
              className={`${chip} ${estimate === minutes ? chipOn : chipOff}`}
            >
              {minutes}m
            </button>
          ))}
          {usual !== null && (
            <button
              type="button"
              aria-pressed={estimate === usual}
              onClick={() => void actions.setEstimate(task, estimate === usual ? null : usual)}
              className={`${chip} ${estimate === usual ? chipOn : chipOff}`}
            >
              your usual: {usual}m
            </button>
          )}
          {!done && estimate !== null && (
            <button
              type="button"
              onClick={() => {
                if (task.started_at === null)
                  void actions.taskRequest(task, 'start_work', 'POST', '/start');
                setFocusOpen(true);
              }}
              className={`${chip} border-blue-200 text-blue-700 hover:bg-blue-50 dark:border-blue-900 dark:text-blue-300 dark:hover:bg-blue-950/40`}
            >
              <Timer size={14} aria-hidden /> Focus
            </button>
          )}
        </div>
        {!done && estimate !== null && estimate <= 15 && (
          <p className="flex items-center gap-1 text-sm text-emerald-700 dark:text-emerald-400">
            <Sparkles size={14} aria-hidden /> Only {estimate} minutes — why not do it right now?
          </p>
        )}
      </section>
      <div ref={stepsRef}>
        <StepsSection task={task} />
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
      <div className="flex flex-col gap-1">
        <label className="flex flex-col gap-1 text-xs font-medium text-neutral-500 dark:text-neutral-400">
          Start cue
          <input
            value={cue}
            maxLength={CUE_MAX}
            aria-describedby={cueNearBound ? cueCountId : undefined}
            onChange={(e) => setCue(e.target.value)}
            onBlur={() => {
              const trimmed = cue.trim();
              if (trimmed !== (task.cue ?? '')) void actions.setCue(task, trimmed || null);
            }}
            onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
            placeholder="When I…, I'll start"
            dir="auto"
            className="field h-11 text-sm text-neutral-800 sm:h-9 dark:text-neutral-100"
          />
        </label>
        {cueNearBound && (
          // Near the bound the field says how much room is left, quietly: typing simply stops.
          <p
            id={cueCountId}
            className="text-end text-xs text-neutral-500 tabular-nums dark:text-neutral-400"
          >
            {cue.length}/{CUE_MAX}
          </p>
        )}
      </div>
      <ReminderSection task={task} now={now} />
      <RepeatSection task={task} onLeft={onClose} />
      <div className="flex items-center justify-between text-xs text-neutral-500 dark:text-neutral-400">
        <p>Added {momentLabel(task.created_at, calendar)}</p>
        <button
          type="button"
          aria-expanded={historyOpen}
          onClick={() => setHistoryOpen((o) => !o)}
          className="flex items-center gap-1 font-medium hover:text-neutral-700 dark:hover:text-neutral-200"
        >
          <History size={14} aria-hidden /> History
        </button>
      </div>
      {historyOpen && <HistoryList task={task} />}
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
      {focusOpen && estimate !== null && (
        <FocusCountdown task={task} onClose={() => setFocusOpen(false)} />
      )}
    </Dialog>
  );
}
