// The vault's small controls: the PIN pad, and the copy and paste buttons.
import { useEffect, useState, type ReactNode } from 'react';
import { Check, ClipboardPaste, Copy, Delete } from 'lucide-react';
import { PIN_LENGTH, pressDigit } from './view';

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '', '0', 'back'] as const;

/** Digits come from its keys only: typing on the keyboard enters nothing. */
export function PinPad({
  value,
  onChange,
  max = PIN_LENGTH,
}: {
  value: string;
  onChange: (value: string) => void;
  max?: number;
}) {
  const dots = Math.max(PIN_LENGTH, value.length);
  return (
    <div className="flex flex-col items-center gap-5">
      <div
        className="flex gap-3"
        role="img"
        aria-label={`${value.length} of ${max} digits entered`}
        data-testid="pin-dots"
      >
        {Array.from({ length: dots }, (_, i) => (
          <span
            key={i}
            data-filled={i < value.length || undefined}
            className={`size-3 rounded-full border-2 transition-colors ${
              i < value.length
                ? 'border-blue-600 bg-blue-600 dark:border-blue-400 dark:bg-blue-400'
                : 'border-neutral-300 dark:border-neutral-600'
            }`}
          />
        ))}
      </div>
      <div className="grid w-full max-w-64 grid-cols-3 gap-2">
        {KEYS.map((key, i) =>
          key === '' ? (
            <span key={i} aria-hidden />
          ) : key === 'back' ? (
            <button
              key={i}
              type="button"
              aria-label="Delete"
              onClick={() => onChange(value.slice(0, -1))}
              className="pin-key"
            >
              <Delete size={22} aria-hidden />
            </button>
          ) : (
            <button
              key={i}
              type="button"
              onClick={() => onChange(pressDigit(value, key, max))}
              className="pin-key"
            >
              {key}
            </button>
          ),
        )}
      </div>
    </div>
  );
}

/** The confirming step's pair: an outlined "Back" beside the primary action. */
export function BackAndConfirm({
  onBack,
  onConfirm,
  backDisabled = false,
  confirmDisabled,
  children,
}: {
  onBack: () => void;
  onConfirm: () => void;
  backDisabled?: boolean;
  confirmDisabled: boolean;
  children: ReactNode;
}) {
  return (
    <div className="flex gap-2">
      <button
        type="button"
        className="btn-outline h-11 flex-1"
        disabled={backDisabled}
        onClick={onBack}
      >
        Back
      </button>
      <button
        type="button"
        className="btn-primary h-11 flex-1"
        disabled={confirmDisabled}
        onClick={onConfirm}
      >
        {children}
      </button>
    </div>
  );
}

const roundIcon =
  'btn-quiet btn-quiet-round flex size-11 shrink-0 items-center justify-center sm:size-8';

/** Shows "Copied" for a moment after a successful copy; a refused clipboard is ignored. */
export function CopyButton({ value }: { value: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const label = copied ? 'Copied' : 'Copy';
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={roundIcon}
      onClick={() => {
        navigator.clipboard?.writeText(value).then(
          () => setCopied(true),
          () => undefined,
        );
      }}
    >
      {copied ? (
        <Check size={16} aria-hidden className="text-emerald-500 dark:text-emerald-400" />
      ) : (
        <Copy size={16} aria-hidden />
      )}
    </button>
  );
}

/** Only where the page may read the clipboard; pastes the trimmed text over the field's. */
export function PasteButton({
  onPaste,
  className = '',
}: {
  onPaste: (text: string) => void;
  className?: string;
}) {
  if (typeof navigator === 'undefined' || typeof navigator.clipboard?.readText !== 'function')
    return null;
  return (
    <button
      type="button"
      aria-label="Paste from clipboard"
      title="Paste from clipboard"
      className={`btn-quiet btn-quiet-round absolute top-1/2 flex size-8 -translate-y-1/2 items-center justify-center ${className}`}
      onClick={() => {
        navigator.clipboard.readText().then(
          (text) => {
            const trimmed = text.trim();
            if (trimmed) onPaste(trimmed);
          },
          () => undefined,
        );
      }}
    >
      <ClipboardPaste size={16} aria-hidden />
    </button>
  );
}
