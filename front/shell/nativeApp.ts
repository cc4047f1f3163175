// The application-like behaviour of every page, without React: the public pages that ship no
// React run it from their own small script, and the React app from its guards.
import { isDesktopHost, isInstalledApp } from '../platform';

const FUNCTION_KEYS = new Set(['F3', 'F5', 'F7', 'F12']);
const CTRL_LETTERS = new Set(['r', 'R', 'f', 'F', 'p', 'P', 'u', 'U', 'g', 'G', 'j', 'J']);
const CTRL_ZOOM_KEYS = new Set(['+', '-', '=', '0']);

/** Whether a key press would reach a browser feature the app hides (reload, find, zoom …). */
export function isSuppressedKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey'>): boolean {
  if (FUNCTION_KEYS.has(event.key)) return true;
  if (!event.ctrlKey) return false;
  return CTRL_LETTERS.has(event.key) || CTRL_ZOOM_KEYS.has(event.key);
}

/** Fields keep their context menu (copy, paste); everything else gets none. */
export function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target.isContentEditable === true
  );
}

// A page's own script and the React app may both ask; the guards go in once.
let installed = false;

/** In the desktop host or an installed app, the page behaves like an application. Returns what
 *  takes the guards away again (nothing when they were already in place or not needed). */
export function installNativeAppGuards(): () => void {
  if (installed || (!isDesktopHost() && !isInstalledApp())) return () => undefined;
  installed = true;
  const root = document.documentElement;
  root.classList.add('native-app');

  const onContextMenu = (e: Event) => {
    if (!allowsContextMenu(e.target)) e.preventDefault();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (isSuppressedKey(e)) e.preventDefault();
  };
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  const onDrag = (e: Event) => e.preventDefault();

  document.addEventListener('contextmenu', onContextMenu);
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('wheel', onWheel, { passive: false });
  document.addEventListener('dragover', onDrag);
  document.addEventListener('drop', onDrag);
  return () => {
    installed = false;
    root.classList.remove('native-app');
    document.removeEventListener('contextmenu', onContextMenu);
    document.removeEventListener('keydown', onKeyDown);
    document.removeEventListener('wheel', onWheel);
    document.removeEventListener('dragover', onDrag);
    document.removeEventListener('drop', onDrag);
  };
}

/** Registers the web worker in a browser; inside the desktop host, removes any left from the web. */
export function setUpServiceWorker(): void {
  if (typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return;
  const container = navigator.serviceWorker;
  if (isDesktopHost()) {
    container
      .getRegistrations()
      .then((registrations) => Promise.all(registrations.map((r) => r.unregister())))
      .catch(() => undefined);
    return;
  }
  container.register('/sw.js', { scope: '/' }).catch(() => undefined);
}
