import { useCallback, useEffect, useState } from 'react';
import { Bell, BellOff } from 'lucide-react';
import { currentSubscription, pushSupport, subscribePush, unsubscribePush } from './push';

const FAILED = "Couldn't change notification settings. Check your browser permission.";

export interface PushSwitchState {
  settled: boolean;
  on: boolean;
  working: boolean;
  error: string | null;
  toggle: () => void;
}

/** This device's push state, found out once when the profile opens, whatever tab is shown. */
export function usePushSwitch(): PushSwitchState {
  const [settled, setSettled] = useState(false);
  const [on, setOn] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    if (pushSupport() !== 'supported') {
      setSettled(true);
      return;
    }
    currentSubscription()
      .then((subscription) => {
        if (live) setOn(subscription !== null);
      })
      .catch(() => undefined)
      .finally(() => {
        if (live) setSettled(true);
      });
    return () => {
      live = false;
    };
  }, []);

  const toggle = useCallback(() => {
    setError(null);
    setWorking(true);
    const change = on ? unsubscribePush() : subscribePush();
    change
      .then(() => setOn(!on))
      .catch(() => setError(FAILED))
      .finally(() => setWorking(false));
  }, [on]);

  return { settled, on, working, error, toggle };
}

function buttonLook(state: PushSwitchState): { text: string; enabled: boolean; tone: string } {
  const neutral =
    'border-neutral-200 text-neutral-700 dark:border-neutral-700 dark:text-neutral-200';
  if (!state.settled) return { text: 'Checking…', enabled: false, tone: neutral };
  if (state.working) return { text: 'Working…', enabled: false, tone: neutral };
  if (state.on)
    return {
      text: 'Notifications on',
      enabled: true,
      tone: 'border-emerald-300 bg-emerald-50 text-emerald-700 dark:border-emerald-800 dark:bg-emerald-950/40 dark:text-emerald-300',
    };
  return { text: 'Enable notifications', enabled: true, tone: neutral };
}

export function NotificationSwitch({ state }: { state: PushSwitchState }) {
  const look = buttonLook(state);
  const Icon = state.on ? Bell : BellOff;
  return (
    <section className="card" aria-labelledby="notifications-label">
      <h2 id="notifications-label" className="text-sm font-medium">
        Notifications
      </h2>
      <p className="mt-0.5 text-xs text-neutral-500 dark:text-neutral-400">
        Get a push reminder on this device — no separate app or account needed.
      </p>
      <button
        type="button"
        disabled={!look.enabled}
        onClick={state.toggle}
        className={`mt-3 flex h-11 w-full items-center justify-center gap-2 rounded-lg border text-sm font-medium transition-colors disabled:opacity-60 sm:h-9 ${look.tone}`}
      >
        <Icon size={16} aria-hidden />
        {look.text}
      </button>
      {state.error && (
        <p className="mt-2 text-xs text-red-600 dark:text-red-400" role="alert">
          {state.error}
        </p>
      )}
    </section>
  );
}

/** In the desktop window pushes have no worker to arrive through; the host shows reminders. */
export function DesktopNotificationsNote() {
  return (
    <section className="card text-sm text-neutral-600 dark:text-neutral-300">
      In the desktop app, reminders show as desktop notifications while its window is open.
    </section>
  );
}
