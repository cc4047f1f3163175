// The chip under a capture field that shows where a day word in the text will put the task.
import { useState } from 'react';
import { useUserStore } from '../account';
import { dayLabel, todayKey, type CalendarChoice } from '../ui';
import { findDayPhrase, type DayPhrase } from './dayWords';

export interface DayWords {
  /** The phrase found in the text, unless rejected. */
  found: DayPhrase | null;
  /** The person said no to this phrase: it stays text for as long as this text lives. */
  reject: () => void;
}

/** Day words in a capture text; rejections are forgotten once the text is emptied. */
export function useDayWords(text: string): DayWords {
  const weekStartDay = useUserStore((s) => s.user?.week_start_day ?? 6);
  const [rejected, setRejected] = useState<ReadonlySet<string>>(new Set());
  if (!text.trim() && rejected.size > 0) setRejected(new Set());
  const found = text.trim()
    ? findDayPhrase(text, { today: todayKey(), weekStartDay }, rejected)
    : null;
  return {
    found,
    reject: () => {
      if (found) setRejected((r) => new Set(r).add(found.phrase));
    },
  };
}

export function DayWordsChip({
  found,
  calendar,
  onReject,
  className = '',
}: {
  found: DayPhrase | null;
  calendar: CalendarChoice;
  onReject: () => void;
  className?: string;
}) {
  if (!found) return null;
  return (
    <span
      role="status"
      className={`inline-flex items-center gap-1 rounded-full bg-blue-50 py-0.5 pr-1 pl-2.5 text-xs font-medium text-blue-700 dark:bg-blue-950/40 dark:text-blue-300 ${className}`}
    >
      <span data-testid="day-chip">→ {dayLabel(found.day, calendar)}</span>
      <button
        type="button"
        // Keeps the focus in the field, so typing goes on after a rejection.
        onMouseDown={(e) => e.preventDefault()}
        onClick={onReject}
        aria-label="Keep the words in the title"
        title="Keep the words in the title"
        className="grid h-5 w-5 place-items-center rounded-full hover:bg-blue-100 dark:hover:bg-blue-900/50"
      >
        ×
      </button>
    </span>
  );
}
