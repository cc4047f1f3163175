// The frame of the signed-in screens: the header (name, greeting, status, theme, links)
// and, below 1024 px, the bottom navigation bar with its raised add button.
import type { ReactNode } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { CalendarDays, Landmark, Lock, LogOut, Plus, UserCog, X } from 'lucide-react';
import { useUserStore } from '../account';
import type { AddControl } from '../board';
import { ThemeToggle, useMediaQuery, WIDE } from '../ui';

function useLogOut() {
  const logout = useUserStore((s) => s.logout);
  const navigate = useNavigate();
  return () => {
    logout();
    void navigate('/auth');
  };
}

function greeting(user: { name?: string | null; mobile?: string | null } | null): string {
  const name = user?.name ? user.name : (user?.mobile ?? '');
  return `Hi ${name ?? ''}`;
}

export function AppHeader({ status }: { status?: ReactNode }) {
  const user = useUserStore((s) => s.user);
  const wide = useMediaQuery(WIDE);
  const logOut = useLogOut();
  const linkClass =
    'flex h-9 items-center gap-1.5 rounded-lg px-2 text-sm font-medium text-neutral-500 hover:text-neutral-800 dark:text-neutral-400 dark:hover:text-neutral-100';
  return (
    <header className="flex items-center justify-between gap-3 pt-3 pb-2">
      <div className="min-w-0">
        <h1 className="bg-gradient-to-r from-blue-600 to-blue-400 bg-clip-text text-2xl leading-8 font-semibold text-transparent">
          Quorvia
        </h1>
        <p className="truncate text-xs text-neutral-500 dark:text-neutral-400" dir="auto">
          {greeting(user)}
        </p>
      </div>
      <div className="flex items-center gap-1">
        {status}
        <ThemeToggle />
        {wide && (
          <nav className="ml-2 flex items-center gap-1" aria-label="Main">
            <Link to="/app/vault" className={linkClass}>
              <Lock size={16} aria-hidden /> Vault
            </Link>
            <Link to="/app/profile" className={linkClass}>
              <UserCog size={16} aria-hidden /> Profile
            </Link>
            <button type="button" onClick={logOut} className={linkClass}>
              <LogOut size={16} aria-hidden /> Log out
            </button>
          </nav>
        )}
      </div>
    </header>
  );
}

export function BottomNav({ add }: { add?: AddControl }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const logOut = useLogOut();
  const item = (active: boolean) =>
    `flex h-14 min-w-0 flex-1 flex-col items-center justify-center gap-0.5 text-[11px] leading-4 font-medium ${
      active ? 'text-blue-600 dark:text-blue-400' : 'text-neutral-500 dark:text-neutral-400'
    }`;
  const onCentre = () => (add ? add.toggle() : void navigate('/app?add=1'));
  const open = add?.open ?? false;
  return (
    <nav
      aria-label="Main"
      className="fixed inset-x-0 bottom-0 z-20 border-t border-neutral-200 bg-white/90 pb-[env(safe-area-inset-bottom)] backdrop-blur dark:border-neutral-800 dark:bg-neutral-900/90"
    >
      <div className="relative mx-auto flex max-w-md items-stretch px-2">
        <Link to="/app/vault" className={item(pathname === '/app/vault')}>
          <Landmark size={20} aria-hidden />
          Vault
        </Link>
        <Link to="/app" className={item(pathname === '/app')}>
          <CalendarDays size={20} aria-hidden />
          Board
        </Link>
        <span className="flex-1" aria-hidden />
        <Link to="/app/profile" className={item(pathname === '/app/profile')}>
          <UserCog size={20} aria-hidden />
          Profile
        </Link>
        <button type="button" onClick={logOut} className={item(false)}>
          <LogOut size={20} aria-hidden />
          Log out
        </button>
        <button
          type="button"
          onClick={onCentre}
          aria-label={open ? 'Close' : 'Add task'}
          className="absolute -top-7 left-1/2 flex size-14 -translate-x-1/2 items-center justify-center rounded-full bg-gradient-to-br from-blue-500 to-blue-600 text-white shadow-lg shadow-blue-600/30 ring-4 ring-white transition-transform active:scale-95 dark:ring-neutral-900"
        >
          {open ? <X size={26} aria-hidden /> : <Plus size={26} aria-hidden />}
        </button>
      </div>
    </nav>
  );
}

/** The frame of the signed-in screens other than the board. */
export function AppChrome({ children }: { children: ReactNode }) {
  const wide = useMediaQuery(WIDE);
  return (
    <div className="mx-auto w-full max-w-6xl px-3 pb-28 sm:px-6 lg:pb-8">
      <AppHeader />
      {children}
      {!wide && <BottomNav />}
    </div>
  );
}
