// A routine's rule: which days it falls on, the next of them, and the rule in plain words. The
// service finds the next day with the same function; both are tested on one table of cases
// (server/domain/routine_cases.json), so a copy made offline lands where the service puts it.
import {
  addDays,
  daysBetween,
  fromJalaali,
  jalaaliMonthLength,
  parseDayKey,
  toDayKey,
  toJalaali,
  type CalendarChoice,
} from '../../ui';

export type RepeatKind = 'DAYS' | 'WEEKS' | 'MONTH_DAY' | 'MONTH_WEEKDAY' | 'AFTER_DONE';

export interface RepeatRule {
  kind: RepeatKind;
  /** Every N days, weeks or months; AFTER_DONE: N days after the copy was finished. */
  every: number;
  /** WEEKS: distinct, sorted, 0 = Sunday. */
  weekdays?: number[];
  /** MONTH_DAY: 1..31, -1 = the last day (31 in a shorter month is its last day). */
  day?: number;
  /** MONTH_WEEKDAY: 1..4, -1 = the last. */
  nth?: number;
  /** MONTH_WEEKDAY: 0..6. */
  weekday?: number;
  calendar: CalendarChoice;
  week_start: number;
  /** The day the routine began; every-N counts from it. */
  anchor: string;
}

export const REPEAT_KINDS: readonly RepeatKind[] = [
  'DAYS',
  'WEEKS',
  'MONTH_DAY',
  'MONTH_WEEKDAY',
  'AFTER_DONE',
];

const weekdayOf = (key: string) => parseDayKey(key).getUTCDay();
const shift = (key: string, n: number) => toDayKey(addDays(key, n));
const posMod = (a: number, b: number) => ((a % b) + b) % b;

/** A month in the rule's calendar, counted from year 0 so that months subtract. */
interface Month {
  index: number;
  /** Day key of its first day. */
  first: string;
  length: number;
}

function monthAt(key: string, calendar: CalendarChoice): Month {
  const [y, m, d] = key.split('-').map(Number) as [number, number, number];
  if (calendar === 'jalali') {
    const j = toJalaali(y, m, d);
    return {
      index: j.jy * 12 + j.jm - 1,
      first: fromJalaali(j.jy, j.jm, 1) ?? key,
      length: jalaaliMonthLength(j.jy, j.jm),
    };
  }
  return {
    index: y * 12 + m - 1,
    first: toDayKey(new Date(Date.UTC(y, m - 1, 1))),
    length: new Date(Date.UTC(y, m, 0)).getUTCDate(),
  };
}

/** The day a monthly rule falls on in the month, as a day key. */
function monthlyDay(rule: RepeatRule, month: Month): string {
  if (rule.kind === 'MONTH_DAY') {
    const day = rule.day ?? 1;
    const n = day === -1 ? month.length : Math.min(day, month.length);
    return shift(month.first, n - 1);
  }
  const weekday = rule.weekday ?? 0;
  if (rule.nth === -1) {
    const last = shift(month.first, month.length - 1);
    return shift(last, -posMod(weekdayOf(last) - weekday, 7));
  }
  const first = shift(month.first, posMod(weekday - weekdayOf(month.first), 7));
  return shift(first, ((rule.nth ?? 1) - 1) * 7);
}

function weekIndex(rule: RepeatRule, key: string): number {
  const anchorWeek = shift(rule.anchor, -posMod(weekdayOf(rule.anchor) - rule.week_start, 7));
  return Math.floor(daysBetween(anchorWeek, key) / 7);
}

/** Whether the rule puts a copy on the day. AFTER_DONE follows the finishing: any day from the anchor on. */
export function allows(rule: RepeatRule, day: string): boolean {
  if (day < rule.anchor) return false;
  const every = Math.max(1, rule.every);
  switch (rule.kind) {
    case 'AFTER_DONE':
      return true;
    case 'DAYS':
      return daysBetween(rule.anchor, day) % every === 0;
    case 'WEEKS':
      return (rule.weekdays ?? []).includes(weekdayOf(day)) && weekIndex(rule, day) % every === 0;
    case 'MONTH_DAY':
    case 'MONTH_WEEKDAY': {
      const month = monthAt(day, rule.calendar);
      const since = month.index - monthAt(rule.anchor, rule.calendar).index;
      return since % every === 0 && monthlyDay(rule, month) === day;
    }
  }
}

/**
 * The first day strictly after `after` that the rule allows; for AFTER_DONE, `after` + every
 * (`after` being the day the copy was finished or skipped).
 */
export function nextDue(rule: RepeatRule, after: string): string {
  const every = Math.max(1, rule.every);
  if (rule.kind === 'AFTER_DONE') return shift(after, every);
  const from = shift(after, 1) > rule.anchor ? shift(after, 1) : rule.anchor;
  switch (rule.kind) {
    case 'DAYS': {
      const since = daysBetween(rule.anchor, from);
      return shift(rule.anchor, Math.ceil(since / every) * every);
    }
    case 'WEEKS': {
      const days = rule.weekdays ?? [];
      if (days.length === 0) return from;
      // Within the next `every` weeks plus one there is always an allowed day.
      for (let i = 0; i < (every + 1) * 7; i += 1) {
        const day = shift(from, i);
        if (allows(rule, day)) return day;
      }
      return from;
    }
    case 'MONTH_DAY':
    case 'MONTH_WEEKDAY': {
      const anchorMonth = monthAt(rule.anchor, rule.calendar).index;
      let month = monthAt(from, rule.calendar);
      for (let i = 0; i <= (every + 1) * 2; i += 1) {
        if ((month.index - anchorMonth) % every === 0) {
          const day = monthlyDay(rule, month);
          if (day >= from) return day;
        }
        month = monthAt(shift(month.first, month.length), rule.calendar);
      }
      return from;
    }
  }
}

// --- The rule in plain words ----------------------------------------------------------------

const DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const SHORT_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export function ordinal(n: number): string {
  const tens = n % 100;
  if (tens >= 11 && tens <= 13) return `${n}th`;
  return `${n}${['th', 'st', 'nd', 'rd'][n % 10] ?? 'th'}`;
}

const plural = (n: number, word: string) => (n === 1 ? word : `${n} ${word}s`);

/** Weekdays in the person's week order, as words. */
function weekdayWords(rule: RepeatRule): string {
  const days = [...(rule.weekdays ?? [])].sort(
    (a, b) => posMod(a - rule.week_start, 7) - posMod(b - rule.week_start, 7),
  );
  if (days.length === 1) return DAY_NAMES[days[0] ?? 0] ?? '';
  return days.map((d) => SHORT_NAMES[d]).join(', ');
}

const WORKDAYS = '1,2,3,4,5';

/** "every Monday", "every 2 weeks on Mon, Thu", "every month on the last day", "3 days after done". */
export function ruleWords(rule: RepeatRule): string {
  const n = Math.max(1, rule.every);
  switch (rule.kind) {
    case 'DAYS':
      return n === 1 ? 'every day' : `every ${n} days`;
    case 'AFTER_DONE':
      return `${n} ${n === 1 ? 'day' : 'days'} after done`;
    case 'WEEKS': {
      const days = [...(rule.weekdays ?? [])].sort((a, b) => a - b);
      if (n === 1 && days.join(',') === WORKDAYS) return 'every weekday';
      if (n === 1 && days.length === 7) return 'every day';
      if (n === 1 && days.length === 1) return `every ${weekdayWords(rule)}`;
      return `every ${plural(n, 'week')} on ${weekdayWords(rule)}`;
    }
    case 'MONTH_DAY': {
      const day = rule.day ?? 1;
      return `every ${plural(n, 'month')} on the ${day === -1 ? 'last day' : ordinal(day)}`;
    }
    case 'MONTH_WEEKDAY': {
      const which = rule.nth === -1 ? 'last' : ordinal(rule.nth ?? 1);
      return `every ${plural(n, 'month')} on the ${which} ${DAY_NAMES[rule.weekday ?? 0]}`;
    }
  }
}

/**
 * A rule begun on or after `start`: its anchor is its first copy's day (so "every 2 weeks on
 * Monday" started on a Wednesday counts from the Monday it first falls on), and that day.
 */
export function beginRule(rule: RepeatRule, start: string): { rule: RepeatRule; day: string } {
  const loose = { ...rule, every: 1, anchor: start };
  const day = rule.kind === 'AFTER_DONE' ? start : nextDue(loose, shift(start, -1));
  return { rule: { ...rule, anchor: day }, day };
}
