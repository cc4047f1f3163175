import { useEffect, useRef, type ReactNode } from 'react';

/** A pop-up list under or over its button; a press anywhere outside or Escape closes it. */
export function Menu({
  open,
  onClose,
  up,
  button,
  className = '',
  children,
}: {
  open: boolean;
  onClose: () => void;
  up: boolean;
  button: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('pointerdown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, onClose]);
  return (
    <div ref={box} className={`relative ${className}`}>
      {button}
      {open && (
        <div
          role="menu"
          className={`absolute left-0 z-40 min-w-44 rounded-xl border border-neutral-200 bg-white p-1 shadow-lg dark:border-neutral-800 dark:bg-neutral-900 ${
            up ? 'bottom-full mb-1' : 'top-full mt-1'
          }`}
        >
          {children}
        </div>
      )}
    </div>
  );
}

export function MenuRow({
  chosen,
  onChoose,
  children,
}: {
  chosen: boolean;
  onChoose: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="menuitemradio"
      aria-checked={chosen}
      onClick={onChoose}
      className={`flex h-11 w-full items-center gap-2 rounded-lg px-3 text-left text-sm sm:h-9 ${
        chosen
          ? 'accent-tint font-medium'
          : 'text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800'
      }`}
    >
      {children}
    </button>
  );
}
