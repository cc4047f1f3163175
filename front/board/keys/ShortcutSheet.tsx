import { CloseButton, Dialog } from '../../ui';
import { SHORTCUTS } from './shortcuts';

/** Every shortcut, opened by `?`. */
export function ShortcutSheet({ onClose }: { onClose: () => void }) {
  return (
    <Dialog label="Keyboard shortcuts" onClose={onClose} className="dialog-panel max-w-md">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h2 className="text-base font-semibold text-neutral-900 dark:text-neutral-50">
          Keyboard shortcuts
        </h2>
        <CloseButton onClose={onClose} />
      </div>
      <p className="mb-3 text-xs text-neutral-600 dark:text-neutral-400">
        Single keys work on the board, never while you type in a field.
      </p>
      <dl className="grid grid-cols-[auto_1fr] items-center gap-x-4 gap-y-2 text-sm">
        {SHORTCUTS.map(({ keys, label }) => (
          <div key={label} className="contents">
            <dt className="flex gap-1">
              {keys.map((k) => (
                <kbd
                  key={k}
                  className="rounded border border-neutral-300 bg-neutral-50 px-1.5 py-0.5 font-mono text-xs text-neutral-800 dark:border-neutral-600 dark:bg-neutral-800 dark:text-neutral-100"
                >
                  {k}
                </kbd>
              ))}
            </dt>
            <dd className="text-neutral-700 dark:text-neutral-200">{label}</dd>
          </div>
        ))}
      </dl>
    </Dialog>
  );
}
