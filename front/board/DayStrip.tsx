import { ChevronDown, ChevronUp } from 'lucide-react';
import { countsText, dayCounts } from './boardData';
import { dayLabel, todayKey, type CalendarChoice } from '../ui';
import type { BoardDay } from './types';

function stripColour(day: BoardDay, shown: boolean, today: string): string {
  const key = day.date.slice(0, 10);
  const counts = dayCounts(day);
  if (shown) return 'border-blue-500 bg-blue-600 text-white shadow-sm dark:border-blue-400';
  if (key < today && counts.open + counts.done > 0)
    return counts.open === 0
      ? 'border-emerald-200 bg-emerald-50 text-emerald-700 dark:border-emerald-900 dark:bg-emerald-950/30 dark:text-emerald-300'
      : 'border-amber-200 bg-amber-50 text-amber-700 dark:border-amber-900 dark:bg-amber-950/30 dark:text-amber-300';
  if (key === today)
    return 'border-blue-400 bg-white text-neutral-700 dark:bg-neutral-900 dark:text-neutral-200';
  return 'border-neutral-200 bg-white text-neutral-600 hover:bg-neutral-100 dark:border-neutral-800 dark:bg-neutral-900 dark:text-neutral-300 dark:hover:bg-neutral-800';
}

const stepButton = 'btn-quiet flex h-9 w-full items-center justify-center rounded-lg';

export function DayStrip({
  days,
  shownIndex,
  calendar,
  onSelect,
  onStep,
}: {
  days: BoardDay[];
  shownIndex: number;
  calendar: CalendarChoice;
  onSelect: (index: number) => void;
  onStep: (delta: number) => void;
}) {
  const today = todayKey();
  return (
    <nav
      aria-label="Days of the week"
      className="thin-scrollbar flex w-20 shrink-0 flex-col gap-1.5 overflow-y-auto"
    >
      <button
        type="button"
        onClick={() => onStep(-1)}
        aria-label="Previous day"
        title="Previous day"
        className={stepButton}
      >
        <ChevronUp size={18} aria-hidden />
      </button>
      {days.map((day, index) => {
        const key = day.date.slice(0, 10);
        const [weekday, number] = dayLabel(key, calendar).split(' ');
        const counts = countsText(dayCounts(day));
        const shown = index === shownIndex;
        return (
          <button
            key={key}
            type="button"
            onClick={() => onSelect(index)}
            aria-current={shown ? 'date' : undefined}
            title={dayLabel(key, calendar)}
            className={`relative flex min-h-fit flex-1 shrink-0 flex-col items-center justify-center rounded-xl border px-1 py-1 transition-colors ${stripColour(day, shown, today)}`}
          >
            <span className="text-[10px] leading-3 font-medium tracking-wide uppercase">
              {weekday}
            </span>
            <span className="text-lg leading-6 font-semibold tabular-nums">{number}</span>
            {key === today && (
              <span
                className={`size-1 rounded-full ${shown ? 'bg-white' : 'bg-blue-500'}`}
                aria-hidden
              />
            )}
            {counts && <span className="text-[9px] leading-3 whitespace-nowrap">{counts}</span>}
          </button>
        );
      })}
      <button
        type="button"
        onClick={() => onStep(1)}
        aria-label="Next day"
        title="Next day"
        className={stepButton}
      >
        <ChevronDown size={18} aria-hidden />
      </button>
    </nav>
  );
}
