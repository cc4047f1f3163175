import { useEffect, useRef, useState } from 'react';
import { Check, Copy } from 'lucide-react';

const COPIED_FOR_MS = 2000;

/** A secret the service hands out once (a token, a feed's address): shown in a read-only field
 *  with a Copy button, and a line saying it won't be shown again. */
export function ShownOnce({ label, value, note }: { label: string; value: string; note: string }) {
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(value);
      setCopyFailed(false);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    } catch {
      // No clipboard (an insecure page, a refused permission): the text can still be selected.
      setCopyFailed(true);
    }
  };

  return (
    <div className="mt-3 rounded-lg border border-emerald-300 bg-emerald-50 p-3 dark:border-emerald-900 dark:bg-emerald-950/30">
      <p className="text-xs text-emerald-800 dark:text-emerald-200">{note}</p>
      <div className="mt-2 flex gap-2">
        <input
          readOnly
          value={value}
          aria-label={label}
          onFocus={(e) => e.currentTarget.select()}
          className="field min-w-0 flex-1 font-mono text-xs"
        />
        <button
          type="button"
          onClick={() => void copy()}
          className="btn-outline flex h-11 shrink-0 items-center gap-1 px-3 text-sm sm:h-9"
        >
          {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      {copyFailed && (
        <p className="mt-1 text-xs text-neutral-600 dark:text-neutral-300" role="status">
          Couldn&apos;t copy: select the text and copy it yourself.
        </p>
      )}
    </div>
  );
}

/** "Never used" or the last use in the person's own locale. */
export function lastUseText(iso: string | null): string {
  if (!iso) return 'Never used';
  const when = new Date(iso);
  return `Last used ${Number.isNaN(when.getTime()) ? iso : when.toLocaleString()}`;
}
