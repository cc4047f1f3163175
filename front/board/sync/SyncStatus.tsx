// The sync status in the board's header: where the user's changes stand.
import { useEffect, useRef, useState } from 'react';
import { CloudCheck, CloudOff, RefreshCw, X } from 'lucide-react';
import { LAST_SYNCED_KEY, onSyncLayerReplaced, syncLayer } from './current';
import type { RefusedChange } from './queue';

export interface SyncState {
  count: number;
  offline: boolean;
  syncing: boolean;
}

function lastSynced(): number | null {
  try {
    const raw = localStorage.getItem(LAST_SYNCED_KEY);
    const ms = raw === null ? NaN : Number(raw);
    return Number.isFinite(ms) ? ms : null;
  } catch {
    return null;
  }
}

const changes = (n: number) => `${n} change${n > 1 ? 's' : ''}`;

export function syncStatusText(state: SyncState, syncedAt: number | null): string {
  const { count, offline, syncing } = state;
  if (offline && count > 0) return `Offline — ${changes(count)} waiting to sync`;
  if (offline) return "Offline — changes will sync once you're back online";
  if (syncing) return 'Syncing your changes…';
  if (count > 0) return `${changes(count)} waiting to sync`;
  if (syncedAt !== null)
    return `Synced — last synced ${new Date(syncedAt).toLocaleTimeString([], { timeStyle: 'short' })}`;
  return 'Synced';
}

const REFRESH_MS = 5000;
const COUNT_GAP_MS = 250;

interface ShownState extends SyncState {
  refused: RefusedChange[];
}

/** Null until the queue was first counted, so the board never claims "Synced" unread. */
function useSyncState(): ShownState | null {
  const [state, setState] = useState<ShownState | null>(null);
  useEffect(() => {
    let alive = true;
    // A replay tells the listeners after every record; counting reads the whole queue, so
    // counts are at most one per COUNT_GAP_MS, the last one always taken.
    let last = 0;
    let trailing: ReturnType<typeof setTimeout> | undefined;
    const count = () => {
      last = Date.now();
      const layer = syncLayer();
      void Promise.all([layer.queue.count(), layer.queue.refused()]).then(([n, refused]) => {
        if (alive)
          setState({
            count: n,
            offline: !navigator.onLine,
            syncing: layer.replayer.isSyncing(),
            refused,
          });
      });
    };
    const refresh = () => {
      if (trailing !== undefined) return;
      const wait = last + COUNT_GAP_MS - Date.now();
      if (wait <= 0) return count();
      trailing = setTimeout(() => {
        trailing = undefined;
        count();
      }, wait);
    };
    refresh();
    let stop = syncLayer().queue.subscribe(refresh);
    const stopReplaced = onSyncLayerReplaced(() => {
      stop();
      stop = syncLayer().queue.subscribe(refresh);
      refresh();
    });
    window.addEventListener('online', refresh);
    window.addEventListener('offline', refresh);
    const timer = setInterval(refresh, REFRESH_MS);
    return () => {
      alive = false;
      stop();
      stopReplaced();
      window.removeEventListener('online', refresh);
      window.removeEventListener('offline', refresh);
      clearInterval(timer);
      clearTimeout(trailing);
    };
  }, []);
  return state;
}

function ButtonFace({ state }: { state: SyncState }) {
  const { count, offline, syncing } = state;
  if (offline)
    return (
      <>
        <CloudOff size={14} aria-hidden />
        {count > 0 ? `Offline — ${count} pending` : 'Offline'}
      </>
    );
  if (syncing)
    return (
      <>
        <RefreshCw size={14} className="animate-spin" aria-hidden /> Syncing…
      </>
    );
  return (
    <>
      <RefreshCw size={14} aria-hidden /> {count} pending
    </>
  );
}

export function SyncStatus() {
  const state = useSyncState();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPress);
    return () => document.removeEventListener('pointerdown', onPress);
  }, [open]);
  if (!state) return <span className="size-11 sm:size-9" aria-hidden />;
  const text = syncStatusText(state, lastSynced());
  const quiet = !state.offline && state.count === 0 && !state.syncing;
  const refused = state.refused.length;
  const label = refused > 0 ? `${text} — ${changes(refused)} not saved` : text;
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        onClick={() => setOpen((o) => !o)}
        aria-label={label}
        aria-expanded={open}
        title={label}
        className={
          quiet
            ? 'btn-quiet btn-quiet-round relative flex size-11 items-center justify-center text-emerald-600 sm:size-9 dark:text-emerald-400'
            : 'relative flex h-8 items-center gap-1 rounded-full bg-neutral-100 px-2.5 text-xs font-medium whitespace-nowrap text-neutral-600 dark:bg-neutral-800 dark:text-neutral-300'
        }
      >
        {quiet ? <CloudCheck size={18} aria-hidden /> : <ButtonFace state={state} />}
        {refused > 0 && (
          <span
            data-testid="sync-warning"
            aria-hidden
            className="absolute top-1 right-1 size-2 rounded-full bg-amber-500 ring-2 ring-white dark:ring-neutral-900"
          />
        )}
      </button>
      {open && (
        <div
          role="status"
          className="absolute top-full right-0 z-40 mt-1 w-64 rounded-xl border border-neutral-200 bg-white p-3 text-sm text-neutral-700 shadow-lg dark:border-neutral-800 dark:bg-neutral-900 dark:text-neutral-200"
        >
          <p>{text}</p>
          {refused > 0 && (
            <ul className="mt-2 flex flex-col gap-1 border-t border-neutral-200 pt-2 dark:border-neutral-800">
              {state.refused.map((r) => (
                <li
                  key={r.id}
                  className="flex items-start gap-1 text-amber-800 dark:text-amber-300"
                >
                  <span dir="auto" className="min-w-0 flex-1 break-words">
                    {r.text}
                  </span>
                  <button
                    type="button"
                    aria-label="Dismiss"
                    onClick={() => void syncLayer().queue.dismissRefused(r.id)}
                    className="btn-quiet btn-quiet-round flex size-7 shrink-0 items-center justify-center"
                  >
                    <X size={14} aria-hidden />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
