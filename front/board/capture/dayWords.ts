// Day words in a captured thought: "call mom tomorrow", "خرید نان فردا", "Dec 20", "25 آذر".
// Only a whole phrase at the end or at the start of the text counts, so words inside a title
// never move it; the person sees the day on a chip and can reject it.
import { addDays, fromJalaali, toDayKey, toJalaali } from '../../ui';

export interface DayWordsContext {
  /** Today's day key. */
  today: string;
  /** The user's first day of the week, 0 = Sunday. */
  weekStartDay: number;
}

export interface DayPhrase {
  /** The day key the phrase names. */
  day: string;
  /** The phrase as matched, normalised: what a rejection remembers. */
  phrase: string;
  /** The text without the phrase, trimmed. */
  title: string;
}

type Resolve = (groups: string[], ctx: DayWordsContext) => string | null;

// Spaces and the zero-width non-joiner are interchangeable inside Persian words.
const J = '[\\u200c\\s]*';

const EN_WEEKDAYS: [string, number][] = [
  ['sunday|sun', 0],
  ['monday|mon', 1],
  ['tuesday|tue', 2],
  ['wednesday|wed', 3],
  ['thursday|thu', 4],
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
const EN_MONTHS = [
  'january|jan',
  'february|feb',
  'march|mar',
  'april|apr',
  'may',
  'june|jun',
  'july|jul',
  'august|aug',
  'september|sept|sep',
  'october|oct',
  'november|nov',
  'december|dec',
];
const FA_MONTHS = [
  'فروردین',
  'اردیبهشت',
  'خرداد',
  'تیر',
  'مرداد',
  'شهریور',
  'مهر',
  'آبان',
  'آذر',
  'دی',
  'بهمن',
  'اسفند',
];

const monthIndex = (names: string[], word: string) =>
  names.findIndex((alternatives) => alternatives.split('|').includes(word));

const plus = (ctx: DayWordsContext, n: number) => toDayKey(addDays(ctx.today, n));

function weekdayAhead(ctx: DayWordsContext, target: number): string {
  const today = addDays(ctx.today, 0).getUTCDay();
  return plus(ctx, (target - today + 7) % 7 || 7);
}

function nextWeek(ctx: DayWordsContext): string {
  const today = addDays(ctx.today, 0).getUTCDay();
  return plus(ctx, 7 - ((today - ctx.weekStartDay + 7) % 7));
}

function inDays(count: string | undefined, ctx: DayWordsContext): string | null {
  const n = Number(count);
  return n >= 1 && n <= 60 ? plus(ctx, n) : null;
}

/** The first of this year's and next year's date that exists and is not past. */
function nextOccurrence(ctx: DayWordsContext, dateIn: (yearsAhead: number) => string | null) {
  for (const ahead of [0, 1]) {
    const key = dateIn(ahead);
    if (key && key >= ctx.today) return key;
  }
  return null;
}

function gregorianDate(month: number, day: number, ctx: DayWordsContext): string | null {
  const year = Number(ctx.today.slice(0, 4));
  return nextOccurrence(ctx, (ahead) => {
    const d = new Date(Date.UTC(year + ahead, month, day));
    return d.getUTCMonth() === month && d.getUTCDate() === day ? toDayKey(d) : null;
  });
}

function jalaaliDate(month: number, day: number, ctx: DayWordsContext): string | null {
  const [y, m, d] = ctx.today.split('-').map(Number) as [number, number, number];
  const { jy } = toJalaali(y, m, d);
  return nextOccurrence(ctx, (ahead) => fromJalaali(jy + ahead, month + 1, day));
}

const PATTERNS: [string, Resolve][] = [
  ['today|tonight|امروز|امشب', (_, ctx) => ctx.today],
  ['tomorrow|tmrw|tmr|فردا', (_, ctx) => plus(ctx, 1)],
  [`پس${J}فردا`, (_, ctx) => plus(ctx, 2)],
  ...EN_WEEKDAYS.map(([names, day]): [string, Resolve] => [
    `(?:${names})`,
    (_, ctx) => weekdayAhead(ctx, day),
  ]),
  ...FA_WEEKDAYS.map(([name, day]): [string, Resolve] => [
    name,
    (_, ctx) => weekdayAhead(ctx, day),
  ]),
  [`next\\s+week|هفته(?:${J}ی)?${J}(?:بعد|آینده)`, (_, ctx) => nextWeek(ctx)],
  ['in\\s+(\\d{1,2})\\s+days?', ([n], ctx) => inDays(n, ctx)],
  ['(\\d{1,2})\\s*روز\\s+دیگر', ([n], ctx) => inDays(n, ctx)],
  [
    `(${EN_MONTHS.join('|')})\\s*(\\d{1,2})`,
    ([m, d], ctx) => gregorianDate(monthIndex(EN_MONTHS, m ?? ''), Number(d), ctx),
  ],
  [
    `(\\d{1,2})\\s*(${EN_MONTHS.join('|')})`,
    ([d, m], ctx) => gregorianDate(monthIndex(EN_MONTHS, m ?? ''), Number(d), ctx),
  ],
  [
    `(\\d{1,2})\\s*(${FA_MONTHS.join('|')})`,
    ([d, m], ctx) => jalaaliDate(FA_MONTHS.indexOf(m ?? ''), Number(d), ctx),
  ],
];

// Words that tie a day to the rest of the sentence ("pay rent on friday", "گزارش تا فردا") belong
// to the phrase: left in the title they would read "pay rent on".
const CONNECTOR = '(?:(?:on|by|this|next|تا|برای)\\s+)?';

// Each pattern twice: as the text's closing words and as its opening words, with a space between
// the phrase and the rest of the title. Group 1 is the space before the phrase (none when the
// phrase is the whole text, so that "by tomorrow" does not leave "by" as a title).
const AT_END = PATTERNS.map(
  ([p, resolve]) => [new RegExp(`(^\\s*|\\s+)${CONNECTOR}(?:${p})\\s*$`), resolve] as const,
);
const AT_START = PATTERNS.map(
  ([p, resolve]) => [new RegExp(`^(\\s*)${CONNECTOR}(?:${p})(?=\\s)`), resolve] as const,
);

const DIGITS: Record<string, string> = {};
'۰۱۲۳۴۵۶۷۸۹'.split('').forEach((c, i) => (DIGITS[c] = String(i)));
'٠١٢٣٤٥٦٧٨٩'.split('').forEach((c, i) => (DIGITS[c] = String(i)));
// Arabic keyboards type these two letters; Persian text means the same words with them.
const LETTERS: Record<string, string> = { ي: 'ی', ك: 'ک' };

/** Lower case, ASCII digits, Persian letters; one character for one, so offsets stay valid. */
export function normalise(text: string): string {
  let out = '';
  for (const c of text) {
    const mapped = DIGITS[c] ?? LETTERS[c] ?? c.toLowerCase();
    out += mapped.length === c.length ? mapped : c;
  }
  return out;
}

export const phraseKey = (phrase: string) => phrase.replace(/[\s\u200c]+/g, ' ').trim();

interface Found {
  start: number;
  end: number;
  day: string;
}

function longest(
  text: string,
  patterns: readonly (readonly [RegExp, Resolve])[],
  ctx: DayWordsContext,
  atEnd: boolean,
): Found | null {
  let best: Found | null = null;
  for (const [re, resolve] of patterns) {
    const m = re.exec(text);
    if (!m) continue;
    const start = m.index + (m[1] ?? '').length;
    const end = atEnd ? text.length : m[0].length;
    if (best && end - start <= best.end - best.start) continue;
    const day = resolve(m.slice(2), ctx);
    if (day) best = { start, end, day };
  }
  return best;
}

/**
 * The day a phrase at the end (preferred) or the start of the text names, skipping phrases the
 * person has rejected. Null when there is none, or when nothing else would be left of the title.
 */
export function findDayPhrase(
  text: string,
  ctx: DayWordsContext,
  rejected: ReadonlySet<string> = new Set(),
): DayPhrase | null {
  const norm = normalise(text);
  for (const found of [longest(norm, AT_END, ctx, true), longest(norm, AT_START, ctx, false)]) {
    if (!found) continue;
    const phrase = phraseKey(norm.slice(found.start, found.end));
    if (rejected.has(phrase)) continue;
    const title = (text.slice(0, found.start) + text.slice(found.end)).trim();
    if (title) return { day: found.day, phrase, title };
  }
  return null;
}
