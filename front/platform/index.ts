// What the page knows about where it runs: inside the desktop host (its bridge is present),
// as an installed web app, or in an ordinary browser tab; plus the build-time settings.

export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Values the host hands the pages at run time: the product's host names its service. */
  settings?: Readonly<Record<string, string>>;
}

declare global {
  interface Window {
    __QUORVIA__?: HostBridge;
  }
}

export function hostBridge(): HostBridge | null {
  if (typeof window === 'undefined') return null;
  return window.__QUORVIA__ ?? null;
}

/** A run-time value from the desktop host, or '' when it gives none. */
export function hostSetting(
  name: 'apiBase' | 'googleDesktopClientId' | 'googleDesktopClientSecret',
): string {
  const value = hostBridge()?.settings?.[name];
  return typeof value === 'string' ? value : '';
}

export function isDesktopHost(): boolean {
  return hostBridge() !== null;
}

export function isInstalledApp(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return (
    window.matchMedia('(display-mode: standalone)').matches ||
    window.matchMedia('(display-mode: fullscreen)').matches
  );
}

export function prefersDark(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia('(prefers-color-scheme: dark)').matches;
}

/** Google sign-in settings; Google's part of the sign-in screen shows only when they are set.
 * The desktop client's may come from the host at run time, before the build's own. */
export const googleSettings = {
  get webClientId(): string {
    return import.meta.env.VITE_GOOGLE_WEB_CLIENT_ID ?? '';
  },
  get desktopClientId(): string {
    return (
      hostSetting('googleDesktopClientId') || (import.meta.env.VITE_GOOGLE_DESKTOP_CLIENT_ID ?? '')
    );
  },
  get desktopClientSecret(): string {
    return (
      hostSetting('googleDesktopClientSecret') ||
      (import.meta.env.VITE_GOOGLE_DESKTOP_CLIENT_SECRET ?? '')
    );
  },
};
