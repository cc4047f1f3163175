import {
  addDays,
  dayLabel,
  dueText,
  elapsedText,
  isToday,
  localInputValue,
  minutesUntil,
  momentLabel,
  shiftWeek,
  toDayKey,
  toJalaali,
  todayKey,
} from './calendar';

const savedTz = process.env.TZ;
function inZone<T>(tz: string, run: () => T): T {
  process.env.TZ = tz;
  try {
    return run();
  } finally {
    process.env.TZ = savedTz;
  }
}

describe('today is the UTC date', () => {
  it.each([
    // 01:00 on 15 Dec at UTC+3:30 is still 14 Dec in UTC.
    ['Asia/Tehran', '2026-12-14T21:30:00.000Z', 15, '2026-12-14'],
    // 20:00 on 14 Dec at UTC-5 is already 15 Dec in UTC.
    ['America/Bogota', '2026-12-15T01:00:00.000Z', 14, '2026-12-15'],
    ['UTC', '2026-12-14T23:59:59.999Z', 14, '2026-12-14'],
  ])('at %s, %s', (tz, iso, localDate, key) => {
    inZone(tz, () => {
      const now = new Date(iso);
      expect(now.getDate()).toBe(localDate);
      expect(todayKey(now)).toBe(key);
      expect(isToday(key, now)).toBe(true);
      expect(isToday(`${key}T00:00:00Z`, now)).toBe(false);
    });
  });
});

describe('day arithmetic', () => {
  it.each([
    ['2026-12-27', 7, '2027-01-03'],
    ['2027-01-03', -7, '2026-12-27'],
    ['2026-01-31', 1, '2026-02-01'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2026-03-01', -1, '2026-02-28'],
  ])('%s moved by %i days is %s', (from, n, to) => {
    expect(toDayKey(addDays(from, n))).toBe(to);
  });

  it('steps weeks across the year end, both ways', () => {
    expect(shiftWeek('2026-12-27', 1)).toBe('2027-01-03');
    expect(shiftWeek('2027-01-02', -1)).toBe('2026-12-26');
  });

  it('keeps whole days in a zone with daylight saving', () => {
    inZone('Europe/Berlin', () => {
      // The night of the March change has 23 local hours; day keys don't care.
      expect(toDayKey(addDays('2026-03-28', 1))).toBe('2026-03-29');
      expect(toDayKey(addDays(new Date('2026-03-29T22:30:00Z'), 1))).toBe('2026-03-30');
    });
  });
});

describe('dayLabel', () => {
  it.each([
    ['2026-12-14', 'gregorian', 'Mon 14 Dec'],
    ['2026-12-12', 'gregorian', 'Sat 12 Dec'],
    ['2026-12-12', 'jalali', 'Sat 21 Azar'],
    ['2026-12-14', 'jalali', 'Mon 23 Azar'],
    ['2026-03-21', 'jalali', 'Sat 1 Farvardin'],
    ['2026-03-20', 'jalali', 'Fri 29 Esfand'],
    ['2026-03-20T12:00:00Z', 'gregorian', 'Fri 20 Mar'],
  ] as const)('%s in %s is %s', (key, cal, label) => {
    expect(dayLabel(key, cal)).toBe(label);
  });

  it('names weekdays from the date alone, whatever day a week starts on', () => {
    const labels = (start: string) =>
      Array.from({ length: 7 }, (_, i) => dayLabel(toDayKey(addDays(start, i))).split(' ')[0]);
    expect(labels('2026-12-14')).toEqual(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    expect(labels('2026-12-12')).toEqual(['Sat', 'Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri']);
  });
});

describe('Jalaali conversion', () => {
  // A second, independent computation: the platform's own Persian calendar (ICU).
  const icu = new Intl.DateTimeFormat('en-US-u-ca-persian-nu-latn', {
    timeZone: 'UTC',
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
  });
  function reference(d: Date) {
    const parts = Object.fromEntries(icu.formatToParts(d).map((p) => [p.type, p.value]));
    return { jy: Number(parts.year), jm: Number(parts.month), jd: Number(parts.day) };
  }

  it('agrees with the platform calendar on every day from 1925 to 2075', () => {
    const mismatches: string[] = [];
    for (let t = Date.UTC(1925, 0, 1); t < Date.UTC(2076, 0, 1); t += 86_400_000) {
      const d = new Date(t);
      const ours = toJalaali(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
      const ref = reference(d);
      if (ours.jy !== ref.jy || ours.jm !== ref.jm || ours.jd !== ref.jd) {
        mismatches.push(`${toDayKey(d)}: ${JSON.stringify(ours)} vs ${JSON.stringify(ref)}`);
      }
    }
    expect(mismatches.slice(0, 5)).toEqual([]);
  });

  it.each([
    // Nowruz of years on both sides of leap years, from the published tables.
    [2025, 3, 21, { jy: 1404, jm: 1, jd: 1 }],
    [2025, 3, 20, { jy: 1403, jm: 12, jd: 30 }], // 1403 is a leap year
    [2024, 3, 20, { jy: 1403, jm: 1, jd: 1 }],
    [1979, 2, 11, { jy: 1357, jm: 11, jd: 22 }],
    [2100, 3, 21, { jy: 1479, jm: 1, jd: 1 }],
  ])('%i-%i-%i', (y, m, d, expected) => {
    expect(toJalaali(y, m, d)).toEqual(expected);
  });
});

describe('momentLabel and localInputValue use local time', () => {
  it.each([
    ['UTC', 'gregorian', 'Dec 14, 09:05 PM', '2026-12-14T21:05'],
    ['UTC', 'jalali', '23 Azar, 09:05 PM', '2026-12-14T21:05'],
    // At UTC+3:30 the same moment is past local midnight: the next local date.
    ['Asia/Tehran', 'gregorian', 'Dec 15, 12:35 AM', '2026-12-15T00:35'],
    ['Asia/Tehran', 'jalali', '24 Azar, 12:35 AM', '2026-12-15T00:35'],
  ] as const)('in %s, %s', (tz, cal, label, input) => {
    inZone(tz, () => {
      const moment = '2026-12-14T21:05:30.000Z';
      expect(momentLabel(moment, cal)).toBe(label);
      expect(localInputValue(new Date(moment))).toBe(input);
    });
  });
});

describe('relative texts', () => {
  it.each([
    [0, 'due now'],
    [-5, 'due now'],
    [1, 'in 1 min'],
    [59, 'in 59 min'],
    [60, 'in 1h'],
    [61, 'in 1h 1m'],
    [120, 'in 2h'],
    [125, 'in 2h 5m'],
  ])('dueText(%i) is %s', (m, text) => {
    expect(dueText(m)).toBe(text);
  });

  it.each([
    [29_600, 0, 'due now'],
    [30_000, 1, 'in 1 min'],
    [-29_000, 0, 'due now'],
    [-90_000, -1, 'due now'],
    [3_629_999, 60, 'in 1h'],
    [3_630_000, 61, 'in 1h 1m'],
  ])('a reminder %i ms ahead counts as %i minutes', (ahead, minutes, text) => {
    const now = new Date('2026-12-14T10:00:00.000Z');
    const at = new Date(now.getTime() + ahead).toISOString();
    expect(minutesUntil(at, now)).toBe(minutes);
    expect(dueText(minutesUntil(at, now))).toBe(text);
  });

  it.each([
    [-120_000, '0 min'], // a start in the future: the clocks disagree
    [29_999, '0 min'],
    [30_000, '1 min'],
    [7 * 60_000, '7 min'],
    [59 * 60_000 + 29_000, '59 min'],
    [59 * 60_000 + 30_000, '1h 0m'],
    [135 * 60_000, '2h 15m'],
  ])('elapsedText after %i ms is %s', (ms, text) => {
    const now = new Date('2026-12-14T10:00:00.000Z');
    expect(elapsedText(new Date(now.getTime() - ms).toISOString(), now)).toBe(text);
  });
});
