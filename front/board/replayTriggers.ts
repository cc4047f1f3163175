import { reserveTemporaryIds } from './actions';
import { replayQueue } from './sync';

let set = false;

/**
 * The first board opening of a page load sets up the replays: when the connection comes
 * back, when the page becomes visible, and one right away.
 */
export function setUpReplayTriggers(): void {
  if (set) return;
  set = true;
  void reserveTemporaryIds();
  window.addEventListener('online', () => void replayQueue());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') void replayQueue();
  });
  void replayQueue();
}
