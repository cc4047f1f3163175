import { describe, expect, it } from 'vitest';
import {
  REMINDER_PRESETS,
  RING_LENGTH,
  countdownText,
  localInputToUtc,
  reminderAfter,
  ringOffset,
} from './sheetTime';

describe('reminder times', () => {
  const at = new Date(2026, 11, 16, 10, 7, 40);

  it('labels the seven presets', () => {
    expect(REMINDER_PRESETS.map((p) => p.label)).toEqual([
      'In 15m',
      'In 30m',
      'In 1h',
      'In 2h',
      'In 3h',
      'In 6h',
      'In 12h',
    ]);
  });

  it.each([
    [60, '2026-12-16T11:07'],
    [15, '2026-12-16T10:22'],
    [720, '2026-12-16T22:07'],
    [840, '2026-12-17T00:07'],
  ])('%i minutes after 10:07:40 is %s, cut to the minute', (minutes, expected) => {
    expect(reminderAfter(at, minutes)).toBe(expected);
  });

  it('turns a field value into the UTC moment of that local time and back', () => {
    const utc = localInputToUtc('2026-12-16T10:22');
    expect(utc).toBe(new Date(2026, 11, 16, 10, 22).toISOString());
    expect(reminderAfter(new Date(utc!), 0)).toBe('2026-12-16T10:22');
  });

  it.each(['', '2026-12-16', '2026-13-01T10:00', '2026-02-30T10:00', '2026-12-16T25:00'])(
    'refuses %j',
    (value) => expect(localInputToUtc(value)).toBeNull(),
  );
});

describe('focus countdown', () => {
  it.each([
    [300, '05:00'],
    [3600, '60:00'],
    [59, '00:59'],
    [0, '00:00'],
    [-3, '00:00'],
  ])('%i seconds read %s', (seconds, text) => expect(countdownText(seconds)).toBe(text));

  it('fills the ring in proportion to the time gone, within its bounds', () => {
    expect(ringOffset(300, 300)).toBeCloseTo(RING_LENGTH);
    expect(ringOffset(150, 300)).toBeCloseTo(RING_LENGTH / 2);
    expect(ringOffset(0, 300)).toBe(0);
    expect(ringOffset(-5, 300)).toBe(0);
  });
});
