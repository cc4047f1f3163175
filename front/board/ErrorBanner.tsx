import { useEffect } from 'react';
import { AlertCircle, X } from 'lucide-react';
import { useBanner } from './banner';

const BANNER_MS = 5000;

export function ErrorBanner() {
  const { message, serial, clear } = useBanner();
  useEffect(() => {
    if (message === null) return;
    const timer = setTimeout(() => {
      if (useBanner.getState().serial === serial) clear();
    }, BANNER_MS);
    return () => clearTimeout(timer);
  }, [message, serial, clear]);
  if (message === null) return null;
  return (
    <div className="pointer-events-none fixed inset-x-0 top-3 z-50 flex justify-center px-4">
      <div
        role="alert"
        className="pointer-events-auto flex max-w-md items-center gap-2 rounded-xl bg-red-600 py-1.5 pr-1.5 pl-3 text-sm text-white shadow-lg"
      >
        <AlertCircle size={18} className="shrink-0" aria-hidden />
        <span dir="auto" className="min-w-0 flex-1">
          {message}
        </span>
        <button
          type="button"
          onClick={clear}
          aria-label="Dismiss"
          className="flex size-11 shrink-0 items-center justify-center rounded-full hover:bg-white/15 sm:size-8"
        >
          <X size={16} aria-hidden />
        </button>
      </div>
    </div>
  );
}
