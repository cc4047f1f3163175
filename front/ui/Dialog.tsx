// The one dialog frame: a dimmed backdrop that closes on a press, Escape closes it too (both
// after the field in use has saved), focus moves in on open and goes back to where it was on
// close.
import { useEffect, useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';

export function CloseButton({
  onClose,
  className = '',
}: {
  onClose: () => void;
  className?: string;
}) {
  return (
    <button
      type="button"
      onClick={onClose}
      aria-label="Close"
      className={`btn-quiet btn-quiet-round flex size-11 shrink-0 items-center justify-center sm:size-8 ${className}`}
    >
      <X size={18} aria-hidden />
    </button>
  );
}

export function Dialog({
  label,
  onClose,
  children,
  backdropClassName = 'dialog-backdrop',
  className = 'dialog-panel',
}: {
  label: string;
  onClose: () => void;
  children: ReactNode;
  backdropClassName?: string;
  className?: string;
}) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  }, [onClose]);
  // Fields save on blur: the one being typed in gives up focus first, so closing never
  // drops what was typed, whichever way the dialog is closed.
  const closeSaving = useRef(() => {
    const active = document.activeElement;
    if (active instanceof HTMLElement && panel.current?.contains(active)) active.blur();
    close.current();
  });

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // Focus the first field or button unless something inside already took it.
    if (panel.current && !panel.current.contains(document.activeElement)) {
      const first = panel.current.querySelector<HTMLElement>(
        'input, textarea, select, button, [tabindex]:not([tabindex="-1"])',
      );
      (first ?? panel.current).focus();
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // Only the topmost of nested dialogs closes (the last open one in the page).
      const open = document.querySelectorAll('[role="dialog"][aria-modal="true"]');
      if (open.length > 0 && open[open.length - 1] !== panel.current) return;
      closeSaving.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      if (before?.isConnected) before.focus();
    };
  }, []);

  return (
    <div
      className={backdropClassName}
      onClick={(e) => {
        if (e.target === e.currentTarget) closeSaving.current();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className={className}
      >
        {children}
      </div>
    </div>
  );
}
