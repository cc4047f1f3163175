// Deferred deletes: an item leaves view at once and is really deleted 5 seconds later,
// unless undone. The timers outlive the screen that started them on purpose: leaving
// the board does not cancel a delete the user already asked for.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Undo2, X } from 'lucide-react';

export const UNDO_WINDOW_MS = 5000;

export interface UndoItem {
  id: number | string;
  title: string;
}

interface Entry<T> {
  item: T;
  timer: ReturnType<typeof setTimeout>;
}

export interface UndoDelete<T extends UndoItem> {
  pending: T[];
  requestDelete: (item: T) => void;
  undoDelete: (id: T['id']) => void;
  dismissDelete: (id: T['id']) => void;
  isPending: (id: T['id']) => boolean;
}

export function useUndoDelete<T extends UndoItem>(deleteAction: (item: T) => void): UndoDelete<T> {
  const action = useRef(deleteAction);
  useEffect(() => {
    action.current = deleteAction;
  }, [deleteAction]);
  // Insertion order of the map is the order the deletes were requested in.
  const entries = useRef(new Map<T['id'], Entry<T>>());
  const [pending, setPending] = useState<T[]>([]);
  const publish = useCallback(
    () => setPending([...entries.current.values()].map((e) => e.item)),
    [],
  );

  const finish = useCallback(
    (id: T['id'], runDelete: boolean) => {
      const entry = entries.current.get(id);
      if (!entry) return;
      clearTimeout(entry.timer);
      entries.current.delete(id);
      publish();
      if (runDelete) action.current(entry.item);
    },
    [publish],
  );

  const requestDelete = useCallback(
    (item: T) => {
      if (entries.current.has(item.id)) return;
      const timer = setTimeout(() => finish(item.id, true), UNDO_WINDOW_MS);
      entries.current.set(item.id, { item, timer });
      publish();
    },
    [finish, publish],
  );
  const undoDelete = useCallback((id: T['id']) => finish(id, false), [finish]);
  const dismissDelete = useCallback((id: T['id']) => finish(id, true), [finish]);
  const isPending = useCallback((id: T['id']) => entries.current.has(id), []);

  return { pending, requestDelete, undoDelete, dismissDelete, isPending };
}

export function UndoToasts<Id extends number | string>({
  items,
  onUndo,
  onDismiss,
}: {
  /**
   * The toast reads `lead "title" tail` ("Deleted" by default, "Moved … to tomorrow"), or `text`
   * when it names no single task.
   */
  items: { id: Id; title: string; text?: string; lead?: string; tail?: string }[];
  onUndo: (id: Id) => void;
  onDismiss: (id: Id) => void;
}) {
  if (items.length === 0) return null;
  return (
    <div
      className="pointer-events-none fixed inset-x-0 bottom-[calc(6rem+env(safe-area-inset-bottom))] z-30 flex flex-col items-center gap-2 px-4 sm:items-start lg:bottom-6"
      aria-live="polite"
    >
      {items.map((item) => (
        <div
          key={item.id}
          role="status"
          className="pointer-events-auto relative flex w-full max-w-sm items-center gap-2 overflow-hidden rounded-xl bg-neutral-900 py-2 pr-2 pl-4 text-sm text-white shadow-lg dark:bg-neutral-800"
        >
          <span className="min-w-0 flex-1 truncate">
            {item.text ?? (
              <>
                {/* The title keeps its own direction inside the English sentence. */}
                {item.lead ?? 'Deleted '}"<bdi>{item.title}</bdi>"{item.tail}
              </>
            )}
          </span>
          <button
            type="button"
            onClick={() => onUndo(item.id)}
            className="flex h-11 shrink-0 items-center gap-1 rounded-lg px-3 font-medium text-blue-300 hover:bg-white/10 sm:h-9"
          >
            <Undo2 size={16} aria-hidden /> Undo
          </button>
          <button
            type="button"
            onClick={() => onDismiss(item.id)}
            aria-label="Dismiss"
            className="flex size-11 shrink-0 items-center justify-center rounded-full text-neutral-400 hover:bg-white/10 hover:text-white sm:size-8"
          >
            <X size={16} aria-hidden />
          </button>
          <span
            aria-hidden
            className="animate-undo-shrink absolute inset-x-0 bottom-0 h-0.5 origin-left bg-white/40"
          />
        </div>
      ))}
    </div>
  );
}
