// Time arithmetic of the detail sheet: reminder presets, the end picker, and the focus
// countdown's text and ring.
import { localInputValue } from '../../ui';

const MINUTE_MS = 60_000;

/** The reminder preset chips, in order: the label and the span from now in minutes. */
export const REMINDER_PRESETS = [15, 30, 60, 120, 180, 360, 720].map((minutes) => ({
  minutes,
  label: minutes < 60 ? `In ${minutes}m` : `In ${minutes / 60}h`,
}));

/** The unsaved reminder's value for a span from now, cut to the whole minute. */
export function reminderAfter(now: Date, minutes: number): string {
  return localInputValue(new Date(now.getTime() + minutes * MINUTE_MS));
}

/**
 * A datetime-local value (local wall time) as a UTC timestamp, or null when it is not one.
 * The field's value carries no zone, so it is read as local time explicitly.
 */
export function localInputToUtc(value: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value);
  if (!m) return null;
  const [y, mo, d, h, mi] = m.slice(1).map(Number) as [number, number, number, number, number];
  const date = new Date(y, mo - 1, d, h, mi);
  // Rejects values the Date constructor would roll over (13th month, 25th hour).
  if (date.getMonth() !== mo - 1 || date.getDate() !== d || date.getHours() !== h) return null;
  return date.toISOString();
}

/** Remaining seconds as "mm:ss"; minutes may pass 99 but never show fewer than two digits. */
export function countdownText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

export const RING_RADIUS = 88;
export const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

/** The stroke offset of the elapsed arc: the full length at the start, 0 at the end. */
export function ringOffset(remaining: number, total: number): number {
  if (total <= 0) return 0;
  const left = Math.min(Math.max(remaining, 0), total) / total;
  return RING_LENGTH * left;
}
