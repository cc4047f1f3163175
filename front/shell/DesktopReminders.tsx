import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { isDesktopHost } from '../platform';
import { queryClient, serviceClient, sessionUserId } from '../service';
import { POLL_MS, ReminderWatch, type DueReminder } from './reminderWatch';

const cursorKey = (userId: number) => `quorvia_desktop_reminders_${userId}`;

function showNotification(r: DueReminder) {
  if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  // The same title a pushed reminder carries on the web.
  const shown = new Notification('Reminder', { body: r.title, tag: `${r.task_id}@${r.remind_at}` });
  shown.onclick = () => window.focus();
}

const timeFormat = new Intl.DateTimeFormat(undefined, {
  weekday: 'short',
  hour: '2-digit',
  minute: '2-digit',
});

/**
 * Reminders inside the desktop app, which has no Web Push: desktop notifications while the window
 * is open, and the ones missed while it was closed listed once at the next start. Renders nothing
 * (and asks nothing of the service) outside the desktop host.
 */
export function DesktopReminders() {
  const [missed, setMissed] = useState<DueReminder[]>([]);

  useEffect(() => {
    const userId = sessionUserId();
    if (!isDesktopHost() || userId === null) return;
    if (typeof Notification !== 'undefined' && Notification.permission === 'default') {
      void Notification.requestPermission();
    }
    const watch = new ReminderWatch({
      list: (from, to) => serviceClient.get<DueReminder[]>('/reminders', { from, to }),
      notify: showNotification,
      missed: setMissed,
      now: () => Date.now(),
      readCursor: () => {
        const saved = Number(localStorage.getItem(cursorKey(userId)));
        return Number.isFinite(saved) && saved > 0 ? saved : null;
      },
      writeCursor: (at) => localStorage.setItem(cursorKey(userId), String(at)),
    });
    // One request at a time. Until the start-up look has succeeded (offline, say) it is tried
    // again on each beat, so nothing missed is skipped over.
    let started = false;
    let busy: Promise<void> | null = null;
    const poll = () => {
      busy ??= (
        started
          ? watch.poll()
          : watch.start().then(() => {
              started = true;
              return watch.poll();
            })
      )
        .catch(() => {})
        .finally(() => (busy = null));
    };
    poll();
    const interval = setInterval(poll, POLL_MS);
    // A reminder set or moved on this device shows up in the board's next read: look again then,
    // rather than up to a poll later.
    let soon: ReturnType<typeof setTimeout> | undefined;
    const seen = new Map<string, unknown>();
    const unsubscribe = queryClient.getQueryCache().subscribe((event) => {
      if (event.type !== 'updated' || event.action.type !== 'success') return;
      // Unchanged re-reads keep their data object: only a real change is worth a look.
      const { queryHash, state } = event.query;
      if (seen.get(queryHash) === state.data) return;
      seen.set(queryHash, state.data);
      clearTimeout(soon);
      soon = setTimeout(poll, 500);
    });
    return () => {
      watch.stop();
      clearInterval(interval);
      clearTimeout(soon);
      unsubscribe();
    };
  }, []);

  if (missed.length === 0) return null;
  return (
    <div
      role="status"
      className="card fixed inset-x-3 bottom-3 z-50 mx-auto max-w-md p-4 text-sm shadow-lg"
    >
      <div className="flex items-start justify-between gap-3">
        <p className="font-medium">While you were away:</p>
        <button
          type="button"
          aria-label="Dismiss"
          onClick={() => setMissed([])}
          className="rounded p-1 text-neutral-500 hover:bg-neutral-100 dark:hover:bg-neutral-800"
        >
          <X aria-hidden="true" className="h-4 w-4" />
        </button>
      </div>
      <ul className="mt-2 flex flex-col gap-1">
        {missed.map((r) => (
          <li key={`${r.task_id}@${r.remind_at}`} className="flex justify-between gap-3">
            <span dir="auto" className="truncate">
              {r.title}
            </span>
            <span className="shrink-0 text-neutral-500 dark:text-neutral-400">
              {timeFormat.format(new Date(r.remind_at))}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
