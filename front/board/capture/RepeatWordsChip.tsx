// The chip under a capture field that shows the repeat rule words in the text will make.
import { useState } from 'react';
import { useUserStore } from '../../account';
import { beginRule, ruleWords } from '../routines';
import type { NewTask } from '../sync';
import { todayKey, type CalendarChoice } from '../../ui';
import { findRepeatPhrase, type RepeatPhrase } from './repeatWords';

export interface RepeatWords {
  found: RepeatPhrase | null;
  /** A rejected phrase is in the text: its words are title, not day words either. */
  held: boolean;
  /** The person said no to this phrase: it stays text for as long as this text lives. */
  reject: () => void;
}

/** Repeat words in a capture text; rejections are forgotten once the text is emptied. */
export function useRepeatWords(text: string, start: string, calendar: CalendarChoice): RepeatWords {
  const weekStartDay = useUserStore((s) => s.user?.week_start_day ?? 6);
  const [rejected, setRejected] = useState<ReadonlySet<string>>(new Set());
  if (!text.trim() && rejected.size > 0) setRejected(new Set());
  const found = text.trim()
    ? findRepeatPhrase(text, { start, weekStartDay, calendar }, rejected)
    : null;
  const held =
    !found && rejected.size > 0 && !!findRepeatPhrase(text, { start, weekStartDay, calendar });
  return {
    found,
    held,
    reject: () => {
      if (found) setRejected((r) => new Set(r).add(found.phrase));
    },
  };
}

/**
 * A capture with repeat words as a routine's first copy: a routine always has a day, the first
 * one the rule allows from the chosen day (from today for the inbox).
 */
export function withRepeat(task: NewTask, found: RepeatPhrase | null): NewTask {
  if (!found) return task;
  const begun = beginRule(found.rule, task.day ?? todayKey());
  return { ...task, day: begun.day, repeat: begun.rule };
}

export function RepeatWordsChip({
  found,
  title,
  onReject,
}: {
  found: RepeatPhrase | null;
  /** What will be saved once the words leave the text (day words too). */
  title: string;
  onReject: () => void;
}) {
  if (!found) return null;
  return (
    <span
      role="status"
      className="inline-flex items-center gap-1 rounded-full bg-blue-50 py-0.5 pr-1 pl-2.5 text-xs font-medium text-blue-700 dark:bg-blue-950/40 dark:text-blue-300"
    >
      <span data-testid="repeat-chip">↻ {ruleWords(found.rule)}</span>
      <span
        data-testid="repeat-chip-title"
        dir="auto"
        className="max-w-[10rem] truncate font-normal"
      >
        · {title}
      </span>
      <button
        type="button"
        // Keeps the focus in the field, so typing goes on after a rejection.
        onMouseDown={(e) => e.preventDefault()}
        onClick={onReject}
        aria-label="Keep the words in the title"
        className="grid h-5 w-5 place-items-center rounded-full hover:bg-blue-100 dark:hover:bg-blue-900/50"
      >
        ×
      </button>
    </span>
  );
}
