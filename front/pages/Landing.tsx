import { useEffect } from 'react';
import { Link, useNavigate } from 'react-router';
import {
  CalendarClock,
  Flame,
  Inbox,
  MonitorSmartphone,
  Star,
  type LucideIcon,
} from 'lucide-react';
import { useUserStore } from '../account';
import { googleSettings, isDesktopHost, isInstalledApp } from '../platform';
import { ctaButton, SignedInCallToAction } from './CallToAction';
import { greetingName } from './greeting';
import { CALL_TO_ACTION_ID } from './landingSession';

/** Promise Google sign-in only when this build can offer it. */
function signInLine(): string {
  return googleSettings.webClientId || googleSettings.desktopClientId
    ? 'Sign in with your Google account — no password.'
    : 'Sign in with your email and password.';
}

const FEATURES: { icon: LucideIcon; title: string; body: string }[] = [
  {
    icon: Inbox,
    title: 'Zero-friction capture',
    body: 'Dump a thought the second it hits you. Decide later whether it belongs to a day or the inbox.',
  },
  {
    icon: Star,
    title: 'A cap on "important"',
    body: 'Each day only gets a few important slots. The list can never grow into something scary.',
  },
  {
    icon: CalendarClock,
    title: 'Guilt-free migration',
    body: 'Unfinished tasks roll forward with one tap. Yesterday never piles up on today.',
  },
  {
    icon: Flame,
    title: 'A streak that feels good',
    body: 'Checking things off is instant and visible — a small hit of momentum every day.',
  },
];

export function LandingPage() {
  const navigate = useNavigate();
  const token = useUserStore((s) => s.token);
  const user = useUserStore((s) => s.user);
  const load = useUserStore((s) => s.load);

  useEffect(() => {
    // In the desktop host or an installed app this page is only a doorway to the board.
    if (isDesktopHost() || isInstalledApp()) {
      void navigate('/app', { replace: true });
      return;
    }
    load();
  }, [load, navigate]);

  return (
    <main className="mx-auto max-w-3xl px-4 py-10 sm:py-16">
      <section className="flex flex-col items-center text-center">
        <img src="/icons/icon.svg" alt="" width={56} height={56} className="h-14 w-14 rounded-xl" />
        <h1 className="mt-4 bg-linear-to-r from-blue-500 to-blue-600 bg-clip-text text-4xl font-semibold tracking-tight text-transparent sm:text-5xl">
          Quorvia
        </h1>
        <p className="mt-4 max-w-xl text-base text-neutral-500 sm:text-lg dark:text-neutral-400">
          A weekly task board built for ADHD brains — not another list that shames you, but a way to
          cut friction, beat time-blindness, and build a small dopamine loop every day.
        </p>
      </section>

      <section
        id={CALL_TO_ACTION_ID}
        className="mt-6 flex flex-col items-center justify-center gap-3 sm:flex-row"
      >
        {token ? (
          <SignedInCallToAction name={greetingName(user)} />
        ) : (
          <>
            <Link to="/auth" className={ctaButton}>
              Get started — it's free
            </Link>
            <p className="text-xs text-neutral-500 dark:text-neutral-400">{signInLine()}</p>
          </>
        )}
      </section>

      <section className="mt-14 grid grid-cols-1 gap-4 sm:grid-cols-2">
        {FEATURES.map(({ icon: Icon, title, body }) => (
          <div key={title} className="card">
            <div className="accent-tint flex h-9 w-9 items-center justify-center rounded-lg">
              <Icon aria-hidden="true" className="h-[18px] w-[18px]" />
            </div>
            <h2 className="mt-3 text-sm font-semibold text-neutral-900 dark:text-neutral-50">
              {title}
            </h2>
            <p className="mt-1 text-sm text-neutral-500 dark:text-neutral-400">{body}</p>
          </div>
        ))}
      </section>

      <section className="empty-box mt-10 p-4 text-sm text-neutral-500 dark:text-neutral-400">
        <h2 className="mb-2 font-medium text-neutral-600 dark:text-neutral-300">How it works</h2>
        <p>
          Your week is seven columns, just like a paper planner. Each day gets a handful of
          “important” slots and a plain list underneath for everything else. Capture a thought, drop
          it on a day (or the inbox to decide later), check it off, and watch your streak grow.
        </p>
      </section>

      <div className="mt-8 flex justify-center">
        <Link
          to="/dl"
          className="inline-flex items-center gap-2 rounded-lg border border-neutral-200 bg-white px-5 py-2.5 text-sm font-medium text-neutral-700 transition-colors hover:border-neutral-300 hover:bg-neutral-50 dark:border-neutral-800 dark:bg-neutral-900 dark:text-neutral-200 dark:hover:bg-neutral-800"
        >
          <MonitorSmartphone aria-hidden="true" className="h-4 w-4" />
          Download the app
        </Link>
      </div>

      <footer className="mt-10 flex justify-center gap-4 text-xs">
        <Link
          to="/privacy"
          className="text-neutral-500 underline hover:text-neutral-600 dark:text-neutral-400 dark:hover:text-neutral-300"
        >
          Privacy Policy
        </Link>
        <Link
          to="/terms"
          className="text-neutral-500 underline hover:text-neutral-600 dark:text-neutral-400 dark:hover:text-neutral-300"
        >
          Terms of Service
        </Link>
      </footer>
    </main>
  );
}
