// When a change that reached no decision is tried again.
import { ServiceError } from '../../service';

/**
 * Whether an attempt ended without the service deciding on the change: no answer, or an
 * answer it would not give a second time (a timeout, too many requests, a fault on its side
 * or a proxy's, the same change still under way). The service stores no such answer under
 * an Idempotency-Key, so a repeat is safe. Any other answer is its decision.
 */
export function undecided(error: unknown): boolean {
  if (!(error instanceof ServiceError)) return false;
  if (error.noResponse || error.status === null) return true;
  if (error.status === 408 || error.status === 429 || error.status >= 500) return true;
  // The first attempt under the same Idempotency-Key is still being carried out: its outcome
  // is not known yet, and the service names the wait before asking again.
  return error.status === 409 && error.retryAfterMs !== null;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const FIRST_RETRY_MS = 1000;
export const LONGEST_RETRY_MS = 60_000;

/**
 * The next try of a replay that stopped undecided: after the wait the service asked for,
 * else after 1, 2, 4 … s up to a minute. A replay that got through starts the steps again.
 */
export class RetrySchedule {
  private steps = 0;
  private handle: unknown = undefined;

  constructor(
    private readonly run: () => void,
    private readonly timers: Timers = browserTimers,
  ) {}

  /** Plans the next try; gives its wait. */
  stopped(askedMs: number | null): number {
    // A wait the service named is taken as it is and is no step of our own.
    const wait = askedMs ?? Math.min(FIRST_RETRY_MS * 2 ** this.steps++, LONGEST_RETRY_MS);
    this.cancel();
    this.handle = this.timers.setTimeout(() => {
      this.handle = undefined;
      this.run();
    }, wait);
    return wait;
  }

  /** The queue went through: no try is planned and the steps start again. */
  succeeded(): void {
    this.steps = 0;
    this.cancel();
  }

  cancel(): void {
    if (this.handle !== undefined) this.timers.clearTimeout(this.handle);
    this.handle = undefined;
  }
}
