// The shown day in its two layouts: narrow (day row with arrows above the column) and
// wide (the column beside the week's day strip).
import { ChevronLeft, ChevronRight, CloudOff } from 'lucide-react';
import type { CalendarChoice } from '../ui';
import { DayColumn } from './DayColumn';
import { DayStrip } from './DayStrip';
import type { BoardDay } from './types';

function DayMark({ today, onBack }: { today: boolean; onBack: () => void }) {
  if (today)
    return (
      <span className="rounded-full bg-blue-100 px-3 py-1 text-xs font-medium text-blue-700 dark:bg-blue-950/60 dark:text-blue-300">
        Today
      </span>
    );
  return (
    <button
      type="button"
      onClick={onBack}
      className="flex h-11 items-center gap-1 rounded-full px-3 text-sm font-medium text-blue-600 hover:bg-blue-50 sm:h-8 dark:text-blue-400 dark:hover:bg-blue-950/40"
    >
      <ChevronLeft size={16} aria-hidden /> Back to today
    </button>
  );
}

export interface DayAreaProps {
  days: BoardDay[];
  shownIndex: number;
  todayIndex: number;
  calendar: CalendarChoice;
  onSelect: (index: number) => void;
  onStep: (delta: number) => void;
  onBackToToday: () => void;
  /** The week could not be read and has no stored copy. */
  unavailable?: boolean;
}

function Unavailable() {
  return (
    <div className="empty-box flex flex-col items-center gap-1 py-6 text-sm">
      <CloudOff size={20} aria-hidden />
      This week isn't available offline.
    </div>
  );
}

export function WideDayArea(props: DayAreaProps) {
  const day = props.days[props.shownIndex]!;
  return (
    <div className="flex h-[65vh] min-h-[30rem] gap-3">
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="flex h-8 items-center">
          <DayMark today={props.shownIndex === props.todayIndex} onBack={props.onBackToToday} />
        </div>
        <div className="min-h-0 flex-1">
          {props.unavailable ? <Unavailable /> : <DayColumn day={day} wide />}
        </div>
      </div>
      <DayStrip
        days={props.days}
        shownIndex={props.shownIndex}
        calendar={props.calendar}
        onSelect={props.onSelect}
        onStep={props.onStep}
      />
    </div>
  );
}

const arrow = 'btn-quiet btn-quiet-round flex size-11 items-center justify-center sm:size-9';

export function NarrowDayArea(props: DayAreaProps) {
  const day = props.days[props.shownIndex]!;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2">
      <div className="flex items-center justify-between">
        <button
          type="button"
          onClick={() => props.onStep(-1)}
          aria-label="Previous day"
          title="Previous day"
          className={arrow}
        >
          <ChevronLeft size={20} aria-hidden />
        </button>
        <DayMark today={props.shownIndex === props.todayIndex} onBack={props.onBackToToday} />
        <button
          type="button"
          onClick={() => props.onStep(1)}
          aria-label="Next day"
          title="Next day"
          className={arrow}
        >
          <ChevronRight size={20} aria-hidden />
        </button>
      </div>
      {props.unavailable ? <Unavailable /> : <DayColumn day={day} wide={false} />}
    </div>
  );
}
