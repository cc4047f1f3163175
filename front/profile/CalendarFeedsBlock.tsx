import { useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { CalendarDays } from 'lucide-react';
import { apiBase, queryKeys, serviceClient, serviceErrorText } from '../service';
import { lastUseText, ShownOnce } from './ShownOnce';

export const FEED_SCOPES = [
  { scope: 'planned', label: 'Everything planned' },
  { scope: 'important', label: 'Important tasks only' },
  { scope: 'next14', label: 'The next 14 days' },
] as const;

export interface CalendarFeed {
  id: number;
  name: string;
  scope: string;
  show_titles: boolean;
  created_at: string;
  last_used_at: string | null;
}

/** The feed's full address: the service answers its path, beside /api on the same origin. */
export function feedAddress(path: string, base: string = apiBase()): string {
  try {
    return new URL(path, base).toString();
  } catch {
    return new URL(path, location.origin).toString();
  }
}

function scopeLabel(scope: string): string {
  return FEED_SCOPES.find((s) => s.scope === scope)?.label ?? scope;
}

/** Private calendar feeds: an address a calendar app subscribes to, shown once. */
export function CalendarFeedsBlock() {
  const queryClient = useQueryClient();
  const feeds = useQuery({
    queryKey: queryKeys.calendarFeeds(),
    queryFn: () => serviceClient.get<CalendarFeed[]>('/feeds'),
  });
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const [scope, setScope] = useState<string>('planned');
  const [showTitles, setShowTitles] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [address, setAddress] = useState<string | null>(null);
  const rows = Array.isArray(feeds.data) ? feeds.data : [];
  const refresh = () => queryClient.invalidateQueries({ queryKey: queryKeys.calendarFeeds() });

  const run = async (work: () => Promise<void>, fallback: string) => {
    setError(null);
    setBusy(true);
    try {
      await work();
    } catch (failure) {
      setError(serviceErrorText(failure, fallback));
    } finally {
      setBusy(false);
    }
  };

  const create = (event: FormEvent) => {
    event.preventDefault();
    if (name.trim() === '') return setError('Give the feed a name.');
    void run(async () => {
      const made = await serviceClient.post<CalendarFeed & { path: string }>('/feeds', {
        name,
        scope,
        show_titles: showTitles,
      });
      setAddress(feedAddress(made.path));
      setOpen(false);
      setName('');
      void refresh();
    }, "Couldn't make the feed. Try again.");
  };

  const rotate = (id: number) =>
    run(async () => {
      const made = await serviceClient.post<CalendarFeed & { path: string }>(`/feeds/${id}/rotate`);
      setAddress(feedAddress(made.path));
      await refresh();
    }, "Couldn't give the feed a new address. Try again.");

  const remove = (id: number) =>
    run(async () => {
      await serviceClient.delete(`/feeds/${id}`);
      setAddress(null);
      await refresh();
    }, "Couldn't delete the feed. Try again.");

  return (
    <section className="card" aria-labelledby="calendar-feeds-label">
      <div className="flex items-start gap-3">
        <CalendarDays size={18} className="mt-0.5 shrink-0 text-neutral-500" aria-hidden />
        <div className="min-w-0 flex-1">
          <h2 id="calendar-feeds-label" className="text-sm font-medium">
            Calendar feed
          </h2>
          <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
            A private address your calendar app subscribes to, so your plan shows where you already
            look. Anyone with the address can read it: rotate it if it leaks.
          </p>
        </div>
        {!open && (
          <button
            type="button"
            onClick={() => {
              setAddress(null);
              setOpen(true);
            }}
            className="btn-outline h-11 shrink-0 px-3 text-sm sm:h-9"
          >
            Create feed
          </button>
        )}
      </div>

      {open && (
        <form onSubmit={create} className="mt-3 space-y-2">
          <input
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder="Name, e.g. Phone calendar"
            aria-label="Feed name"
            maxLength={60}
            autoFocus
            className="field w-full"
          />
          <fieldset>
            <legend className="text-xs text-neutral-500 dark:text-neutral-400">
              What it shows
            </legend>
            <div className="mt-1 space-y-1">
              {FEED_SCOPES.map((s) => (
                <label key={s.scope} className="flex items-center gap-2 text-sm">
                  <input
                    type="radio"
                    name="feed-scope"
                    value={s.scope}
                    checked={scope === s.scope}
                    onChange={() => setScope(s.scope)}
                  />
                  {s.label}
                </label>
              ))}
            </div>
          </fieldset>
          <label className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              checked={showTitles}
              onChange={(e) => setShowTitles(e.target.checked)}
            />
            Show task titles (otherwise only &ldquo;Task&rdquo; / &ldquo;Important task&rdquo;)
          </label>
          {error && (
            <p className="text-xs text-red-600 dark:text-red-400" dir="auto" role="alert">
              {error}
            </p>
          )}
          <div className="flex gap-2 pt-1">
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                setError(null);
              }}
              className="btn-outline h-11 flex-1 text-sm sm:h-9"
            >
              Cancel
            </button>
            <button
              type="submit"
              disabled={busy}
              className="btn-primary h-11 flex-1 text-sm sm:h-9"
            >
              {busy ? 'Creating…' : 'Create'}
            </button>
          </div>
        </form>
      )}

      {address && (
        <ShownOnce
          label="Calendar feed address"
          value={address}
          note="Copy this address into your calendar app now: it won't be shown again."
        />
      )}
      {!open && error && (
        <p className="mt-2 text-xs text-red-600 dark:text-red-400" dir="auto" role="alert">
          {error}
        </p>
      )}
      {rows.length > 0 && (
        <ul className="mt-3 divide-y divide-neutral-200 dark:divide-neutral-800">
          {rows.map((feed) => (
            <li key={feed.id} className="flex flex-wrap items-center gap-x-3 gap-y-1 py-2">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm" dir="auto">
                  {feed.name}
                </p>
                <p className="text-[11px] leading-4 text-neutral-500 dark:text-neutral-400">
                  {scopeLabel(feed.scope)}
                  {feed.show_titles ? '' : ', titles hidden'} · {lastUseText(feed.last_used_at)}
                </p>
              </div>
              <button
                type="button"
                disabled={busy}
                aria-label={`Rotate ${feed.name}`}
                onClick={() => void rotate(feed.id)}
                className="btn-outline h-11 shrink-0 px-3 text-sm sm:h-8"
              >
                Rotate
              </button>
              <button
                type="button"
                disabled={busy}
                aria-label={`Delete ${feed.name}`}
                onClick={() => void remove(feed.id)}
                className="btn-danger-quiet h-11 shrink-0 px-3 text-sm sm:h-8"
              >
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
