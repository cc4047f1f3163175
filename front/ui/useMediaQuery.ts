import { useSyncExternalStore } from 'react';

/** Whether a media query matches, following changes of the window. */
export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (notify) => {
      const list = window.matchMedia(query);
      list.addEventListener('change', notify);
      return () => list.removeEventListener('change', notify);
    },
    () => window.matchMedia(query).matches,
    () => false,
  );
}

/** From 1024 px the board shows its wide layout. */
export const WIDE = '(min-width: 1024px)';
/** Below 640 px controls grow to touch size and menus open upwards. */
export const SMALL = '(min-width: 640px)';
