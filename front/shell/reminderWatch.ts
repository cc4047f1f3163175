// Reminders for the desktop app, which has no Web Push: while the window is open, a reminder that
// falls due is shown as a desktop notification; the ones that fell due while the program was
// closed are listed once at the next start.
//
// The device remembers, per user, the time up to which every reminder has been dealt with (shown
// or listed). At start, what lies between that time and now is the "while you were away" list.
// Then every poll asks the service for what is due up to a minute ahead and sets a timer for
// each, so a reminder shows on time although polls are seconds apart.

export interface DueReminder {
  task_id: number;
  title: string;
  remind_at: string;
}

export interface WatchDeps {
  /** GET /reminders for [from, to] (ISO times). */
  list(from: string, to: string): Promise<DueReminder[]>;
  notify(reminder: DueReminder): void;
  /** Called once at start with what fell due while the program was closed (never empty). */
  missed(reminders: DueReminder[]): void;
  now(): number;
  readCursor(): number | null;
  writeCursor(at: number): void;
}

export const POLL_MS = 15_000;
export const LOOKAHEAD_MS = 60_000;
// A reminder set a moment in the past (or read late) is still shown while the window is open.
const GRACE_MS = 5 * 60_000;
// The service answers at most 62 days at once; a longer absence lists its last 61.
const MAX_AWAY_MS = 61 * 24 * 3600_000;

const keyOf = (r: DueReminder) => `${r.task_id}@${r.remind_at}`;
const iso = (ms: number) => new Date(ms).toISOString();

export class ReminderWatch {
  private cursor = 0;
  private floor = 0; // nothing before this is shown: it was listed at start, or came before
  private readonly dealt = new Set<string>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private stopped = false;

  constructor(private readonly deps: WatchDeps) {}

  /** Lists what was missed, then starts watching. */
  async start(): Promise<void> {
    const now = this.deps.now();
    const saved = this.deps.readCursor();
    this.floor = now;
    if (saved !== null && saved < now) {
      const from = Math.max(saved + 1, now - MAX_AWAY_MS);
      const missed = await this.deps.list(iso(from), iso(now));
      if (this.stopped) return;
      missed.forEach((r) => this.dealt.add(keyOf(r)));
      if (missed.length > 0) this.deps.missed(missed);
    }
    this.advance(now);
  }

  /** One poll: shows what is due now, sets timers for what falls due within the lookahead. */
  async poll(): Promise<void> {
    const now = this.deps.now();
    const from = Math.max(this.floor, Math.min(this.cursor, now) - GRACE_MS);
    const list = await this.deps.list(iso(from), iso(now + LOOKAHEAD_MS));
    if (this.stopped) return;
    for (const r of list) {
      const key = keyOf(r);
      if (this.dealt.has(key) || this.timers.has(key)) continue;
      const at = Date.parse(r.remind_at);
      if (at <= now) this.show(r, key);
      else
        this.timers.set(
          key,
          setTimeout(() => {
            this.timers.delete(key);
            if (!this.stopped) this.show(r, key);
          }, at - now),
        );
    }
    // Everything up to now is dealt with; what is still ahead stays with its timer, and is listed
    // at the next start if the program closes first.
    this.advance(now);
  }

  stop(): void {
    this.stopped = true;
    this.timers.forEach((t) => clearTimeout(t));
    this.timers.clear();
  }

  private show(r: DueReminder, key: string) {
    this.dealt.add(key);
    this.deps.notify(r);
    this.advance(Date.parse(r.remind_at));
  }

  private advance(at: number) {
    if (at <= this.cursor) return;
    this.cursor = at;
    this.deps.writeCursor(at);
  }
}
