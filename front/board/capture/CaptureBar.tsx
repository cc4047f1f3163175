// The capture bar: one line of text and one press; type, category, day and importance
// are optional choices around it.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Star } from 'lucide-react';
import { useCategories } from '../../account';
import { dayLabel, isToday, todayKey, type CalendarChoice } from '../../ui';
import type { NewTask } from '../actions';
import { CategoryMenu, control, idle, TypeMenu } from './CaptureMenus';
import { captureHint, type LearnedEstimates } from '../relief';
import { DayWordsChip, useDayWordsChoice } from './DayWordsChip';
import { RepeatWordsChip, useRepeatWords, withRepeat } from './RepeatWordsChip';
import type { BoardDay, TaskType } from '../types';

export const INBOX = 'inbox';

export function CaptureBar({
  days,
  calendar,
  dayChoice,
  onDayChoice,
  onCreate,
  menusUp,
  estimates,
}: {
  days: BoardDay[];
  calendar: CalendarChoice;
  /** Held by the board, so it outlives a closed add panel between captures. */
  dayChoice: string;
  onDayChoice: (day: string) => void;
  onCreate: (task: NewTask) => void;
  menusUp: boolean;
  estimates?: LearnedEstimates;
}) {
  const categories = useCategories();
  const [text, setText] = useState('');
  const [important, setImportant] = useState(false);
  const [type, setType] = useState<TaskType>('TASK');
  const [categoryId, setCategoryId] = useState<number | null>(null);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  // Repeat words first ("call mom every monday"); day words in what is left say where the
  // routine begins ("gym every 2 weeks from tomorrow" reads as "gym tomorrow" plus the rule).
  const start = dayChoice === INBOX ? todayKey() : dayChoice;
  const repeat = useRepeatWords(text, start, calendar);
  const words = useDayWordsChoice(
    repeat.found?.title ?? (repeat.held ? '' : text),
    dayChoice,
    onDayChoice,
  );

  const submit = () => {
    const rest = repeat.found ? repeat.found.title : text.trim();
    const title = words.found ? words.found.title : rest;
    if (!title) return;
    const day = words.found ? words.found.day : dayChoice;
    words.settle();
    const task: NewTask = {
      title,
      day: day === INBOX ? null : day,
      isImportant: important,
      type,
      categoryId,
    };
    onCreate(withRepeat(task, repeat.found));
    setText('');
    setImportant(false);
    setType('TASK');
    setCategoryId(null);
  };

  // Enter on a pressed toggle submits the thought instead of pressing the toggle again.
  const submitOnEnter = (e: KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    submit();
  };
  const category = categories.find((c) => c.id === categoryId) ?? null;
  const hint = captureHint(estimates, type, category);
  const listed = days.some((d) => d.date.slice(0, 10) === dayChoice);

  return (
    <form
      className="flex flex-wrap items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <input
        ref={input}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Capture a thought before it slips away…"
        aria-label="Capture a thought"
        dir="auto"
        className="field h-11 w-full min-w-0 bg-white sm:h-9 sm:w-auto sm:flex-1 dark:bg-neutral-900"
      />
      {repeat.found && (
        <div className="basis-full sm:order-last">
          <RepeatWordsChip
            found={repeat.found}
            title={words.found?.title ?? repeat.found.title}
            onReject={repeat.reject}
          />
        </div>
      )}
      {words.found && (
        // Under the field: its own row, right below it on narrow windows, last on wide ones.
        <div className="basis-full sm:order-last">
          <DayWordsChip found={words.found} calendar={calendar} onReject={words.reject} />
        </div>
      )}
      <TypeMenu value={type} onChange={setType} up={menusUp} />
      {categories.length > 0 && (
        <CategoryMenu
          categories={categories}
          value={categoryId}
          onChange={setCategoryId}
          up={menusUp}
        />
      )}
      <select
        value={dayChoice}
        onChange={(e) => words.pickByHand(e.target.value)}
        aria-label="Day"
        className="field h-11 min-w-0 flex-1 bg-white pr-8 max-sm:order-1 max-sm:basis-full sm:h-9 sm:w-48 sm:flex-none dark:bg-neutral-900"
      >
        <option value={INBOX}>Inbox (decide later)</option>
        {days.map((d) => {
          const key = d.date.slice(0, 10);
          return (
            <option key={key} value={key}>
              {dayLabel(key, calendar)}
              {isToday(key) ? ' (today)' : ''}
            </option>
          );
        })}
        {!listed && dayChoice !== INBOX && (
          // No week loaded yet: the held day still shows what a capture would be filed under.
          <option value={dayChoice}>
            {dayLabel(dayChoice, calendar)}
            {isToday(dayChoice) ? ' (today)' : ''}
          </option>
        )}
      </select>
      <button
        type="button"
        onClick={() => setImportant((v) => !v)}
        onKeyDown={submitOnEnter}
        title="Mark as important"
        aria-label="Mark as important"
        aria-pressed={important}
        className={`${control} max-sm:order-2 ${
          important
            ? 'border-amber-300 bg-amber-50 text-amber-500 dark:border-amber-900 dark:bg-amber-950/30'
            : idle
        }`}
      >
        <Star size={18} fill={important ? 'currentColor' : 'none'} aria-hidden />
      </button>
      <button
        type="submit"
        className="btn-primary h-11 px-5 text-sm max-sm:order-2 max-sm:flex-1 sm:h-9"
      >
        Add
      </button>
      {hint && (
        // The board's own English sentence: a Persian category name at its start must not
        // turn it right to left.
        <p className="basis-full text-xs text-neutral-500 max-sm:order-3 dark:text-neutral-400">
          {hint}
        </p>
      )}
    </form>
  );
}
