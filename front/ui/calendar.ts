// Day keys and the texts the board prints for days, moments and spans of minutes.
// A day key always names a UTC date, so "today" is the UTC date and no day is lost
// or doubled by a daylight-saving change.

export type CalendarChoice = 'gregorian' | 'jalali';

export const WEEKDAY_NAMES = ['Sat', 'Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri'] as const;
export const GREGORIAN_MONTHS = [
  'Jan',
  'Feb',
  'Mar',
  'Apr',
  'May',
  'Jun',
  'Jul',
  'Aug',
  'Sep',
  'Oct',
  'Nov',
  'Dec',
] as const;
export const JALAALI_MONTHS = [
  'Farvardin',
  'Ordibehesht',
  'Khordad',
  'Tir',
  'Mordad',
  'Shahrivar',
  'Mehr',
  'Aban',
  'Azar',
  'Dey',
  'Bahman',
  'Esfand',
] as const;

const DAY_MS = 86_400_000;
const MINUTE_MS = 60_000;

export function calendarChoice(value: unknown): CalendarChoice {
  return value === 'jalali' ? 'jalali' : 'gregorian';
}

function asDate(value: Date | string | number): Date {
  if (value instanceof Date) return value;
  if (typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value)) return parseDayKey(value);
  return new Date(value);
}

/** UTC midnight of a day key (only its first ten characters are read). */
export function parseDayKey(key: string): Date {
  const [y, m, d] = key.slice(0, 10).split('-').map(Number);
  return new Date(Date.UTC(y ?? 1970, (m ?? 1) - 1, d ?? 1));
}

export function startOfUtcDay(moment: Date | string | number): Date {
  const d = asDate(moment);
  return new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate()));
}

export function addDays(moment: Date | string | number, n: number): Date {
  const d = startOfUtcDay(moment);
  // Date.UTC normalises day overflow across months and years.
  return new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() + n));
}

export function toDayKey(moment: Date | string | number): string {
  const d = asDate(moment);
  const y = String(d.getUTCFullYear()).padStart(4, '0');
  return `${y}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

export function todayKey(now: Date = new Date()): string {
  return toDayKey(now);
}

export function isToday(key: string, now: Date = new Date()): boolean {
  return key === todayKey(now);
}

/** A week start moved by whole weeks, as a day key. */
export function shiftWeek(weekStart: string, weeks: number): string {
  return toDayKey(addDays(weekStart, weeks * 7));
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

function weekdayName(d: Date, utc: boolean): string {
  const day = utc ? d.getUTCDay() : d.getDay(); // 0 = Sunday
  return WEEKDAY_NAMES[(day + 1) % 7] ?? 'Sat';
}

export function dayLabel(key: string, calendar: CalendarChoice = 'gregorian'): string {
  const d = parseDayKey(key);
  const weekday = weekdayName(d, true);
  if (calendar === 'jalali') {
    const j = toJalaali(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
    return `${weekday} ${j.jd} ${JALAALI_MONTHS[j.jm - 1]}`;
  }
  return `${weekday} ${d.getUTCDate()} ${GREGORIAN_MONTHS[d.getUTCMonth()]}`;
}

// Made per call: a formatter fixes the time zone it was created in.
const timeOptions: Intl.DateTimeFormatOptions = {
  hour: '2-digit',
  minute: '2-digit',
  hour12: true,
};
const shortDateOptions: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };

export function momentLabel(
  timestamp: string | Date,
  calendar: CalendarChoice = 'gregorian',
): string {
  const d = asDate(timestamp);
  if (Number.isNaN(d.getTime())) return '';
  const time = d.toLocaleTimeString('en-US', timeOptions);
  if (calendar === 'jalali') {
    const j = toJalaali(d.getFullYear(), d.getMonth() + 1, d.getDate());
    return `${j.jd} ${JALAALI_MONTHS[j.jm - 1]}, ${time}`;
  }
  return `${d.toLocaleDateString('en-US', shortDateOptions)}, ${time}`;
}

/** The value of a datetime-local input for a moment, in local time. */
export function localInputValue(moment: Date | string | number): string {
  const d = asDate(moment);
  const y = String(d.getFullYear()).padStart(4, '0');
  return `${y}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** Whole minutes from now to the timestamp, halves rounded up; negative when past. */
export function minutesUntil(timestamp: string | Date, now: Date = new Date()): number {
  const ms = asDate(timestamp).getTime() - now.getTime();
  return Math.round(ms / MINUTE_MS) + 0; // + 0 turns -0 into 0
}

export function dueText(minutes: number): string {
  if (minutes <= 0) return 'due now';
  if (minutes < 60) return `in ${minutes} min`;
  const h = Math.floor(minutes / 60);
  const r = minutes % 60;
  return r === 0 ? `in ${h}h` : `in ${h}h ${r}m`;
}

export function elapsedText(start: string | Date, now: Date = new Date()): string {
  const n = Math.max(0, Math.round((now.getTime() - asDate(start).getTime()) / MINUTE_MS));
  if (n < 60) return `${n} min`;
  return `${Math.floor(n / 60)}h ${n % 60}m`;
}

export function daysBetween(fromKey: string, toKey: string): number {
  return Math.round((parseDayKey(toKey).getTime() - parseDayKey(fromKey).getTime()) / DAY_MS);
}

// --- Jalaali conversion -------------------------------------------------------------
// The arithmetic conversion with 33-year cycles and the published break years;
// valid for Jalaali years -61 to 3177.

const BREAKS = [
  -61, 9, 38, 199, 426, 686, 756, 818, 1111, 1181, 1210, 1635, 2060, 2097, 2192, 2262, 2324, 2394,
  2456, 3178,
];

const div = (a: number, b: number) => Math.trunc(a / b);
const mod = (a: number, b: number) => a - Math.trunc(a / b) * b;

function jalCal(jy: number): { leap: number; gy: number; march: number } {
  const first = BREAKS[0] as number;
  const last = BREAKS[BREAKS.length - 1] as number;
  if (jy < first || jy >= last) throw new RangeError(`Jalaali year ${jy} is out of range`);
  const gy = jy + 621;
  let leapJ = -14;
  let jp = first;
  let jump = 0;
  for (let i = 1; i < BREAKS.length; i += 1) {
    const jm = BREAKS[i] as number;
    jump = jm - jp;
    if (jy < jm) break;
    leapJ += div(jump, 33) * 8 + div(mod(jump, 33), 4);
    jp = jm;
  }
  let n = jy - jp;
  leapJ += div(n, 33) * 8 + div(mod(n, 33) + 3, 4);
  if (mod(jump, 33) === 4 && jump - n === 4) leapJ += 1;
  const leapG = div(gy, 4) - div((div(gy, 100) + 1) * 3, 4) - 150;
  const march = 20 + leapJ - leapG;
  if (jump - n < 6) n = n - jump + div(jump + 4, 33) * 33;
  let leap = mod(mod(n + 1, 33) - 1, 4);
  if (leap === -1) leap = 4;
  return { leap, gy, march };
}

/** Julian day number of a Gregorian date. */
function g2d(gy: number, gm: number, gd: number): number {
  const d =
    div((gy + div(gm - 8, 6) + 100100) * 1461, 4) +
    div(153 * mod(gm + 9, 12) + 2, 5) +
    gd -
    34840408;
  return d - div(div(gy + 100100 + div(gm - 8, 6), 100) * 3, 4) + 752;
}

function d2gYear(jdn: number): number {
  let j = 4 * jdn + 139361631;
  j = j + div(div(4 * jdn + 183187720, 146097) * 3, 4) * 4 - 3908;
  const i = div(mod(j, 1461), 4) * 5 + 308;
  const gm = mod(div(i, 153), 12) + 1;
  return div(j, 1461) - 100100 + div(8 - gm, 6);
}

export function toJalaali(
  gy: number,
  gm: number,
  gd: number,
): { jy: number; jm: number; jd: number } {
  const jdn = g2d(gy, gm, gd);
  const year = d2gYear(jdn);
  let jy = year - 621;
  const r = jalCal(jy);
  let k = jdn - g2d(year, 3, r.march);
  if (k >= 0) {
    if (k <= 185) return { jy, jm: 1 + div(k, 31), jd: mod(k, 31) + 1 };
    k -= 186;
  } else {
    jy -= 1;
    k += 179;
    if (r.leap === 1) k += 1;
  }
  return { jy, jm: 7 + div(k, 30), jd: mod(k, 30) + 1 };
}

/** Gregorian date from Julian day number. */
function d2g(jdn: number): { gy: number; gm: number; gd: number } {
  let j = 4 * jdn + 139361631;
  j = j + div(div(4 * jdn + 183187720, 146097) * 3, 4) * 4 - 3908;
  const i = div(mod(j, 1461), 4) * 5 + 308;
  const gd = div(mod(i, 153), 5) + 1;
  const gm = mod(div(i, 153), 12) + 1;
  return { gy: div(j, 1461) - 100100 + div(8 - gm, 6), gm, gd };
}

/** Days in a Jalaali month: 31 for the first six, 30 for the next five, Esfand 29 or 30. */
export function jalaaliMonthLength(jy: number, jm: number): number {
  if (jm <= 6) return 31;
  if (jm <= 11) return 30;
  return jalCal(jy).leap === 0 ? 30 : 29;
}

/** The day key of a Jalaali date, or null when that date does not exist. */
export function fromJalaali(jy: number, jm: number, jd: number): string | null {
  if (!Number.isInteger(jy) || !Number.isInteger(jm) || !Number.isInteger(jd)) return null;
  if (jy < (BREAKS[0] as number) || jy >= (BREAKS[BREAKS.length - 1] as number)) return null;
  if (jm < 1 || jm > 12 || jd < 1 || jd > jalaaliMonthLength(jy, jm)) return null;
  const r = jalCal(jy);
  const jdn = g2d(r.gy, 3, r.march) + (jm - 1) * 31 - div(jm, 7) * (jm - 7) + jd - 1;
  const g = d2g(jdn);
  return `${String(g.gy).padStart(4, '0')}-${pad2(g.gm)}-${pad2(g.gd)}`;
}
