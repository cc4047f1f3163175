import { useState } from 'react';
import { useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { Monitor, X } from 'lucide-react';
import { queryKeys, serviceClient } from '../service';
import { deviceLabel } from './deviceLabel';

export interface DeviceSession {
  id: number;
  user_agent?: string | null;
  is_current: boolean;
  last_seen_at: string;
}

/** "Last active" in the user's own locale; a text the service sent malformed is shown as is. */
export function lastActiveText(iso: string): string {
  const when = new Date(iso);
  return Number.isNaN(when.getTime()) ? iso : when.toLocaleString();
}

export function DevicesBlock({ sessions }: { sessions: UseQueryResult<DeviceSession[]> }) {
  const queryClient = useQueryClient();
  const [signingOut, setSigningOut] = useState(false);
  const rows = Array.isArray(sessions.data) ? sessions.data : [];

  const signOut = async (id: number) => {
    setSigningOut(true);
    try {
      await serviceClient.delete(`/auth/sessions/${id}`);
      await queryClient.invalidateQueries({ queryKey: queryKeys.sessions() });
    } catch {
      // The row stays; nothing to say.
    } finally {
      setSigningOut(false);
    }
  };

  return (
    <section className="card" aria-labelledby="devices-label">
      <h2 id="devices-label" className="text-sm font-medium">
        Devices
      </h2>
      <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
        Where you&apos;re currently signed in.
      </p>
      {sessions.isPending ? (
        <p className="mt-3 text-sm text-neutral-500 dark:text-neutral-400">Loading…</p>
      ) : (
        <ul className="mt-3 divide-y divide-neutral-200 dark:divide-neutral-800">
          {rows.map((session) => (
            <li key={session.id} className="flex items-center gap-3 py-2">
              <Monitor size={18} className="shrink-0 text-neutral-400" aria-hidden />
              <div className="min-w-0 flex-1">
                <p className="flex items-center gap-2 text-sm">
                  <span className="truncate">{deviceLabel(session.user_agent)}</span>
                  {session.is_current && (
                    <span className="accent-tint shrink-0 rounded-full px-2 text-[11px] leading-4 font-medium">
                      This device
                    </span>
                  )}
                </p>
                <p className="text-[11px] leading-4 text-neutral-500 dark:text-neutral-400">
                  Last active {lastActiveText(session.last_seen_at)}
                </p>
              </div>
              {!session.is_current && (
                <button
                  type="button"
                  aria-label="Sign out this device"
                  title="Sign out this device"
                  disabled={signingOut}
                  onClick={() => void signOut(session.id)}
                  className="btn-quiet btn-quiet-round flex size-11 shrink-0 items-center justify-center disabled:opacity-50 sm:size-8"
                >
                  <X size={16} aria-hidden />
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
