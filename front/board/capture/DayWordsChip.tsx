// The chip under a capture field that shows where a day word in the text will put the task.
import { useEffect, useRef, useState } from 'react';
import { useUserStore } from '../../account';
import { dayLabel, todayKey, type CalendarChoice } from '../../ui';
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

export interface ChosenDayWords extends DayWords {
  /** A day picked by hand wins over the chip: the words stay in the title. */
  pickByHand: (day: string) => void;
  /** The day choice as it was before the chip, given back when the capture is sent. */
  settle: () => void;
}

/**
 * Day words beside a held day choice: while a phrase is found the choice shows its day, and it
 * goes back to what it was when the phrase goes, is rejected, or the text is sent.
 */
export function useDayWordsChoice(
  text: string,
  dayChoice: string,
  onDayChoice: (day: string) => void,
): ChosenDayWords {
  const words = useDayWords(text);
  const before = useRef<string | null>(null);
  const setChoice = useRef(onDayChoice);
  useEffect(() => {
    setChoice.current = onDayChoice;
  }, [onDayChoice]);
  const day = words.found?.day ?? null;
  useEffect(() => {
    if (day) {
      if (before.current === null) before.current = dayChoice;
      if (dayChoice !== day) setChoice.current(day);
    } else if (before.current !== null) {
      setChoice.current(before.current);
      before.current = null;
    }
  }, [day, dayChoice]);
  // A bar closed with a chip showing leaves the held choice as it found it.
  useEffect(
    () => () => {
      if (before.current !== null) setChoice.current(before.current);
    },
    [],
  );
  const settle = () => {
    if (before.current === null) return;
    setChoice.current(before.current);
    before.current = null;
  };
  return {
    ...words,
    pickByHand: (picked) => {
      if (words.found) {
        before.current = null;
        words.reject();
      }
      setChoice.current(picked);
    },
    settle,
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
      {/* What will be saved once the day words leave the text. */}
      <span data-testid="day-chip-title" dir="auto" className="max-w-[10rem] truncate font-normal">
        · {found.title}
      </span>
      <button
        type="button"
        // Keeps the focus in the field, so typing goes on after a rejection.
        onMouseDown={(e) => e.preventDefault()}
        onClick={onReject}
        // No title: once the chip goes, its hint would cover the day choice under the pointer.
        aria-label="Keep the words in the title"
        className="grid h-5 w-5 place-items-center rounded-full hover:bg-blue-100 dark:hover:bg-blue-900/50"
      >
        ×
      </button>
    </span>
  );
}
