// Repeat words in a captured thought: "water plants every 3 days", "team call every Mon and Thu",
// "pay rent every month", "ورزش هر روز", "هر دوشنبه جلسه". Like day words, only a whole phrase at
// the end or the start of the text counts, and the person sees the rule on a chip and can reject it.
import type { RepeatRule } from '../routines';
import { toJalaali, type CalendarChoice } from '../../ui';
import { normalise, phraseKey } from './dayWords';

export interface RepeatWordsContext {
  /** The day the routine would begin: its first copy is the first day the rule allows from here. */
  start: string;
  /** The person's first day of the week, 0 = Sunday. */
  weekStartDay: number;
  calendar: CalendarChoice;
}

export interface RepeatPhrase {
  /** The rule the phrase names, anchored on `start` (begin it to find its first day). */
  rule: RepeatRule;
  /** The phrase as matched, normalised: what a rejection remembers. */
  phrase: string;
  /** The text without the phrase, trimmed. */
  title: string;
}

type Shape = Pick<RepeatRule, 'kind' | 'every' | 'weekdays' | 'day'>;
type Resolve = (groups: string[], ctx: RepeatWordsContext) => Shape | null;

const J = '[\\u200c\\s]*';
const EN_WEEKDAYS: [string, number][] = [
  ['sunday|sun', 0],
  ['monday|mon', 1],
  ['tuesday|tues|tue', 2],
  ['wednesday|wed', 3],
  ['thursday|thurs|thur|thu', 4],
  ['friday|fri', 5],
  ['saturday|sat', 6],
];
const FA_WEEKDAYS: [string, number][] = [
  [`یک${J}شنبه`, 0],
  [`دو${J}شنبه`, 1],
  [`سه${J}شنبه`, 2],
  [`چهار${J}شنبه`, 3],
  [`پنج${J}شنبه`, 4],
  ['جمعه', 5],
  ['شنبه', 6],
];
const EN_DAY = `(?:${EN_WEEKDAYS.map(([names]) => names).join('|')})s?`;
const FA_DAY = `(?:${FA_WEEKDAYS.map(([name]) => name).join('|')})(?:${J}ها)?`;
const EN_LIST = `${EN_DAY}(?:\\s*(?:,|and|&)\\s*${EN_DAY})*`;
const FA_LIST = `${FA_DAY}(?:\\s*(?:،|,|و)\\s*${FA_DAY})*`;

/** The weekdays a list of names holds ("mon, wed and fridays", "دوشنبه و پنجشنبه"), sorted. */
function weekdays(list: string | undefined, names: [string, number][]): number[] | null {
  if (!list) return null;
  const found = new Set<number>();
  for (const word of list.split(/\s*(?:,|،|&|\band\b|\sو\s)\s*/)) {
    const bare = word.replace(/(?:[\u200c\s]*ها|s)$/, '').trim();
    const hit = names.find(([pattern]) => new RegExp(`^(?:${pattern})$`).test(bare));
    if (!hit) return null;
    found.add(hit[1]);
  }
  return [...found].sort((a, b) => a - b);
}

function startWeekday(ctx: RepeatWordsContext): number {
  return new Date(`${ctx.start}T00:00:00Z`).getUTCDay();
}

function startMonthDay(ctx: RepeatWordsContext): number {
  const [y, m, d] = ctx.start.split('-').map(Number) as [number, number, number];
  return ctx.calendar === 'jalali' ? toJalaali(y, m, d).jd : d;
}

const count = (n: string | undefined) => {
  const v = Number(n);
  return Number.isInteger(v) && v >= 1 && v <= 99 ? v : null;
};

const days = (n: number | null): Shape | null => (n ? { kind: 'DAYS', every: n } : null);
const weeks = (n: number | null, on: number[] | null, ctx: RepeatWordsContext): Shape | null =>
  n ? { kind: 'WEEKS', every: n, weekdays: on ?? [startWeekday(ctx)] } : null;
const months = (n: number | null, day: number | null, ctx: RepeatWordsContext): Shape | null =>
  n ? { kind: 'MONTH_DAY', every: n, day: day ?? startMonthDay(ctx) } : null;
const afterDone = (n: number | null): Shape | null => (n ? { kind: 'AFTER_DONE', every: n } : null);

const dayOfMonth = (d: string | undefined) => {
  const v = Number(d);
  return Number.isInteger(v) && v >= 1 && v <= 31 ? v : null;
};

const PATTERNS: [string, Resolve][] = [
  // English
  ['every\\s*day', () => days(1)],
  ['every\\s+other\\s+day', () => days(2)],
  ['every\\s+(\\d{1,2})\\s+days', ([n]) => days(count(n))],
  ['every\\s+(?:weekday|workday|work\\s+day)', (_, ctx) => weeks(1, [1, 2, 3, 4, 5], ctx)],
  [`every\\s+(${EN_LIST})`, ([l], ctx) => weeks(1, weekdays(l, EN_WEEKDAYS), ctx)],
  [`every\\s+other\\s+(${EN_LIST})`, ([l], ctx) => weeks(2, weekdays(l, EN_WEEKDAYS), ctx)],
  ['every\\s+week', (_, ctx) => weeks(1, null, ctx)],
  ['every\\s+other\\s+week', (_, ctx) => weeks(2, null, ctx)],
  ['every\\s+(\\d{1,2})\\s+weeks', ([n], ctx) => weeks(count(n), null, ctx)],
  [
    `every\\s+(?:(\\d{1,2})\\s+weeks|(other)\\s+week|week)\\s+on\\s+(${EN_LIST})`,
    ([n, other, l], ctx) =>
      weeks(other ? 2 : n ? count(n) : 1, weekdays(l, EN_WEEKDAYS) ?? [], ctx),
  ],
  ['every\\s+month', (_, ctx) => months(1, null, ctx)],
  ['every\\s+(\\d{1,2})\\s+months', ([n], ctx) => months(count(n), null, ctx)],
  [
    'every\\s+(?:(\\d{1,2})\\s+months|month)\\s+on\\s+the\\s+(?:(\\d{1,2})(?:st|nd|rd|th)?|(last)\\s+day)',
    ([n, d, last], ctx) => months(n ? count(n) : 1, last ? -1 : dayOfMonth(d), ctx),
  ],
  [
    '(\\d{1,2})\\s+days?\\s+after\\s+(?:done|finishing|(?:i\\s+)?finish(?:ed)?(?:\\s+it)?)',
    ([n]) => afterDone(count(n)),
  ],
  // Persian
  [`هر${J}روز`, () => days(1)],
  [`هر\\s*(\\d{1,2})\\s*روز(?:${J}یک${J}بار)?`, ([n]) => days(count(n))],
  [`هر\\s+(${FA_LIST})`, ([l], ctx) => weeks(1, weekdays(l, FA_WEEKDAYS), ctx)],
  [`هر\\s+هفته`, (_, ctx) => weeks(1, null, ctx)],
  [`هر\\s*(\\d{1,2})\\s*هفته(?:${J}یک${J}بار)?`, ([n], ctx) => weeks(count(n), null, ctx)],
  [`هر\\s+ماه`, (_, ctx) => months(1, null, ctx)],
  [`هر\\s*(\\d{1,2})\\s*ماه(?:${J}یک${J}بار)?`, ([n], ctx) => months(count(n), null, ctx)],
  [`(\\d{1,2})\\s*روز\\s+بعد\\s+از\\s+انجام`, ([n]) => afterDone(count(n))],
];

// One-word adverbs count only as the closing word: at the start they name the thing itself
// ("monthly report draft").
const ADVERBS: [string, Resolve][] = [
  ['daily|روزانه', () => days(1)],
  ['weekly|هفتگی', (_, ctx) => weeks(1, null, ctx)],
  ['biweekly|fortnightly', (_, ctx) => weeks(2, null, ctx)],
  ['monthly|ماهانه|ماهیانه', (_, ctx) => months(1, null, ctx)],
];

const AT_END = [...PATTERNS, ...ADVERBS].map(
  ([p, resolve]) => [new RegExp(`(^\\s*|\\s+)(?:${p})\\s*$`), resolve] as const,
);
const AT_START = PATTERNS.map(
  ([p, resolve]) => [new RegExp(`^(\\s*)(?:${p})(?=\\s)`), resolve] as const,
);

interface Found {
  start: number;
  end: number;
  shape: Shape;
}

function longest(
  text: string,
  patterns: readonly (readonly [RegExp, Resolve])[],
  ctx: RepeatWordsContext,
  atEnd: boolean,
): Found | null {
  let best: Found | null = null;
  for (const [re, resolve] of patterns) {
    const m = re.exec(text);
    if (!m) continue;
    const start = m.index + (m[1] ?? '').length;
    const end = atEnd ? text.length : m[0].length;
    if (best && end - start <= best.end - best.start) continue;
    const shape = resolve(m.slice(2), ctx);
    if (shape) best = { start, end, shape };
  }
  return best;
}

/**
 * The rule a phrase at the end (preferred) or the start of the text names, skipping phrases
 * the person has rejected. Null when there is none, or when nothing else would be left of the title.
 */
export function findRepeatPhrase(
  text: string,
  ctx: RepeatWordsContext,
  rejected: ReadonlySet<string> = new Set(),
): RepeatPhrase | null {
  const norm = normalise(text);
  for (const found of [longest(norm, AT_END, ctx, true), longest(norm, AT_START, ctx, false)]) {
    if (!found) continue;
    const phrase = phraseKey(norm.slice(found.start, found.end));
    if (rejected.has(phrase)) continue;
    const title = (text.slice(0, found.start) + text.slice(found.end)).trim();
    if (!title) continue;
    const rule: RepeatRule = {
      ...found.shape,
      calendar: ctx.calendar,
      week_start: ctx.weekStartDay,
      anchor: ctx.start,
    };
    return { rule, phrase, title };
  }
  return null;
}
