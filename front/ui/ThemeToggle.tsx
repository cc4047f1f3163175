import { useEffect, useState } from 'react';
import { Moon, Sun } from 'lucide-react';
import { prefersDark } from '../platform';

type Theme = 'light' | 'dark';
const THEME_KEY = 'theme';

function readTheme(): Theme {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(THEME_KEY);
  } catch {
    // No storage: follow the system.
  }
  if (stored === 'light' || stored === 'dark') return stored;
  return prefersDark() ? 'dark' : 'light';
}

const THEME_EVENT = 'quorvia-theme';

/** Switches between light and dark; every theme button on the page follows. */
export function switchTheme(): void {
  const next: Theme = currentTheme() === 'dark' ? 'light' : 'dark';
  try {
    localStorage.setItem(THEME_KEY, next);
  } catch {
    // The switch still applies for this page load.
  }
  document.documentElement.classList.toggle('dark', next === 'dark');
  window.dispatchEvent(new Event(THEME_EVENT));
}

function currentTheme(): Theme {
  return document.documentElement.classList.contains('dark') ? 'dark' : 'light';
}

export function ThemeToggle() {
  // Unknown until read after mount, so a pre-rendered page never shows the wrong icon.
  const [theme, setTheme] = useState<Theme | null>(null);
  useEffect(() => {
    setTheme(readTheme());
    const follow = () => setTheme(currentTheme());
    window.addEventListener(THEME_EVENT, follow);
    return () => window.removeEventListener(THEME_EVENT, follow);
  }, []);
  if (theme === null) return <span className="size-11 sm:size-9" aria-hidden />;

  const label = theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode';
  const toggle = switchTheme;
  return (
    <button
      type="button"
      onClick={toggle}
      title={label}
      aria-label={label}
      className="btn-quiet btn-quiet-round flex size-11 items-center justify-center sm:size-9"
    >
      {theme === 'dark' ? <Sun size={18} aria-hidden /> : <Moon size={18} aria-hidden />}
    </button>
  );
}
