// Where a capture went when it landed outside what the person is looking at: a thought filed out
// of sight is a thought forgotten.
import { useEffect } from 'react';
import { X } from 'lucide-react';
import { dayLabel, type CalendarChoice } from '../ui';

export interface Landed {
  /** Counts up per capture, so the same place twice still shows afresh. */
  seq: number;
  /** The day key, or null for the inbox. */
  day: string | null;
}

const SHOWN_FOR_MS = 6000;

export function landedText(day: string | null, calendar: CalendarChoice): string {
  return day === null ? 'Added to the inbox' : `Added to ${dayLabel(day, calendar)}`;
}

export function CaptureNotice({
  landed,
  calendar,
  onShow,
  onDismiss,
}: {
  landed: Landed | null;
  calendar: CalendarChoice;
  onShow: (day: string | null) => void;
  onDismiss: () => void;
}) {
  useEffect(() => {
    if (!landed) return;
    const timer = setTimeout(onDismiss, SHOWN_FOR_MS);
    return () => clearTimeout(timer);
  }, [landed, onDismiss]);

  // The live region stays in the page so that what appears in it is announced.
  return (
    <div
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 top-3 z-30 flex justify-center px-4"
    >
      {landed && (
        <div
          key={landed.seq}
          role="status"
          className="pointer-events-auto flex w-full max-w-sm items-center gap-2 rounded-xl bg-neutral-900 py-1.5 pr-2 pl-4 text-sm text-white shadow-lg dark:bg-neutral-800"
        >
          <span className="min-w-0 flex-1 truncate">{landedText(landed.day, calendar)}</span>
          <button
            type="button"
            onClick={() => onShow(landed.day)}
            className="flex h-11 shrink-0 items-center rounded-lg px-3 font-medium text-blue-300 hover:bg-white/10 sm:h-9"
          >
            Show
          </button>
          <button
            type="button"
            onClick={onDismiss}
            aria-label="Dismiss"
            className="flex size-11 shrink-0 items-center justify-center rounded-full text-neutral-400 hover:bg-white/10 hover:text-white sm:size-8"
          >
            <X size={16} aria-hidden />
          </button>
        </div>
      )}
    </div>
  );
}

/** Whether an element is at least partly inside the window. */
export function inView(element: Element | null): boolean {
  if (!element) return false;
  const r = element.getBoundingClientRect();
  return r.bottom > 0 && r.top < window.innerHeight && r.height > 0;
}
