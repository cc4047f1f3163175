import { syncLayer } from './sync';

let set = false;

/**
 * The first board opening of a page load sets up the replays: when the connection comes
 * back, when the page becomes visible, and one right away.
 */
export function setUpReplayTriggers(): void {
  if (set) return;
  set = true;
  window.addEventListener('online', () => void syncLayer().replay());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') void syncLayer().replay();
  });
  void syncLayer().replay();
}
