import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LOOKAHEAD_MS, ReminderWatch, type DueReminder } from './reminderWatch';

const T0 = Date.parse('2026-12-16T12:00:00.000Z');
const at = (offsetMs: number) => new Date(T0 + offsetMs).toISOString();

/** A service holding some reminders, a device cursor, and what the watch showed. */
function harness(reminders: DueReminder[], savedCursor: number | null) {
  const shown: string[] = [];
  const missed: string[][] = [];
  const asked: [string, string][] = [];
  let cursor = savedCursor;
  const watch = new ReminderWatch({
    list: async (from, to) => {
      asked.push([from, to]);
      return reminders.filter((r) => r.remind_at >= from && r.remind_at <= to);
    },
    notify: (r) => shown.push(r.title),
    missed: (list) => missed.push(list.map((r) => r.title)),
    now: () => Date.now(),
    readCursor: () => cursor,
    writeCursor: (ms) => (cursor = ms),
  });
  return { watch, shown, missed, asked, cursor: () => cursor };
}

const reminder = (task_id: number, title: string, offsetMs: number): DueReminder => ({
  task_id,
  title,
  remind_at: at(offsetMs),
});

describe('ReminderWatch', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
  });
  afterEach(() => vi.useRealTimers());

  it('lists what fell due while closed once, and never shows it as a notification too', async () => {
    const h = harness(
      [
        reminder(1, 'before the last run', -3 * 3600_000),
        reminder(2, 'while away', -2 * 3600_000),
        reminder(3, 'just now', -1000),
        reminder(4, 'soon', 20_000),
      ],
      T0 - 2.5 * 3600_000,
    );
    await h.watch.start();
    expect(h.missed).toEqual([['while away', 'just now']]);
    expect(h.cursor()).toBe(T0);
    await h.watch.poll();
    expect(h.shown).toEqual([]); // "just now" is within the grace, but was listed already
    await vi.advanceTimersByTimeAsync(19_999);
    expect(h.shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.shown).toEqual(['soon']);
    expect(h.cursor()).toBe(T0 + 20_000);
    h.watch.stop();
  });

  it('on a first run lists nothing and asks only for what is ahead', async () => {
    const h = harness([reminder(1, 'old', -3600_000)], null);
    await h.watch.start();
    await h.watch.poll();
    expect(h.missed).toEqual([]);
    expect(h.shown).toEqual([]);
    expect(h.asked).toEqual([[at(0), at(LOOKAHEAD_MS)]]);
    h.watch.stop();
  });

  it('shows each reminder once however often it polls, including one set a moment in the past', async () => {
    const list: DueReminder[] = [reminder(1, 'in ten seconds', 10_000)];
    const h = harness(list, T0 - 1000);
    await h.watch.start();
    await h.watch.poll();
    await h.watch.poll();
    await vi.advanceTimersByTimeAsync(15_000);
    await h.watch.poll();
    // Set after the poll that passed its time (a late edit): still shown while the window is open.
    list.push(reminder(2, 'set late', 12_000));
    // The same task's reminder moved later is a new reminder.
    list.push(reminder(1, 'in ten seconds, moved', 40_000));
    await h.watch.poll();
    await vi.advanceTimersByTimeAsync(30_000);
    await h.watch.poll();
    expect(h.shown).toEqual(['in ten seconds', 'set late', 'in ten seconds, moved']);
    h.watch.stop();
  });

  it('shows nothing once stopped', async () => {
    const h = harness([reminder(1, 'later', 5000)], null);
    await h.watch.start();
    await h.watch.poll();
    h.watch.stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.shown).toEqual([]);
  });
});
