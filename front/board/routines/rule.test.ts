import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { addDays, toDayKey } from '../../ui';
import { allows, beginRule, nextDue, ruleWords, type RepeatRule } from './rule';

// The service's table: both sides find the same next day on it.
interface Case {
  rule: RepeatRule;
  after: string;
  next: string;
  why: string;
}
const CASES = JSON.parse(
  readFileSync(
    resolve(dirname(fileURLToPath(import.meta.url)), '../../../server/domain/routine_cases.json'),
    'utf8',
  ),
) as Case[];

const shift = (key: string, n: number) => toDayKey(addDays(key, n));

describe('nextDue on the shared table', () => {
  it.each(CASES.map((c) => [c.why, c] as const))('%s', (_, c) => {
    expect(nextDue(c.rule, c.after)).toBe(c.next);
  });

  // For rules with fixed days: the answer is allowed and nothing between is.
  it.each(CASES.filter((c) => c.rule.kind !== 'AFTER_DONE').map((c) => [c.why, c] as const))(
    'agrees with allows: %s',
    (_, c) => {
      expect(allows(c.rule, c.next)).toBe(true);
      for (let d = shift(c.after, 1); d < c.next; d = shift(d, 1)) {
        expect(allows(c.rule, d), d).toBe(false);
      }
    },
  );
});

const base = { calendar: 'gregorian', week_start: 1, anchor: '2026-01-05' } as const;

describe('the rule in plain words', () => {
  it.each<[Partial<RepeatRule>, string]>([
    [{ kind: 'DAYS', every: 1 }, 'every day'],
    [{ kind: 'DAYS', every: 3 }, 'every 3 days'],
    [{ kind: 'WEEKS', every: 1, weekdays: [1] }, 'every Monday'],
    [{ kind: 'WEEKS', every: 1, weekdays: [1, 2, 3, 4, 5] }, 'every weekday'],
    [{ kind: 'WEEKS', every: 2, weekdays: [1, 4] }, 'every 2 weeks on Mon, Thu'],
    // Listed from the person's first day of the week (Monday here), so Sunday goes last.
    [{ kind: 'WEEKS', every: 1, weekdays: [0, 3] }, 'every week on Wed, Sun'],
    [{ kind: 'MONTH_DAY', every: 1, day: 15 }, 'every month on the 15th'],
    [{ kind: 'MONTH_DAY', every: 1, day: 22 }, 'every month on the 22nd'],
    [{ kind: 'MONTH_DAY', every: 3, day: 11 }, 'every 3 months on the 11th'],
    [{ kind: 'MONTH_DAY', every: 1, day: -1 }, 'every month on the last day'],
    [{ kind: 'MONTH_WEEKDAY', every: 1, nth: 2, weekday: 2 }, 'every month on the 2nd Tuesday'],
    [{ kind: 'MONTH_WEEKDAY', every: 1, nth: -1, weekday: 5 }, 'every month on the last Friday'],
    [{ kind: 'AFTER_DONE', every: 3 }, '3 days after done'],
    [{ kind: 'AFTER_DONE', every: 1 }, '1 day after done'],
  ])('%j', (fields, words) => {
    expect(ruleWords({ ...base, every: 1, kind: 'DAYS', ...fields })).toBe(words);
  });
});

describe('beginning a rule', () => {
  it('anchors every-2-weeks on the first day it falls on, not on the day it was made', () => {
    // Made on Wednesday 2026-01-07 for Mondays: the first copy is the next Monday, and the
    // one after two weeks later.
    const rule: RepeatRule = { ...base, kind: 'WEEKS', every: 2, weekdays: [1] };
    const begun = beginRule(rule, '2026-01-07');
    expect(begun.day).toBe('2026-01-12');
    expect(nextDue(begun.rule, begun.day)).toBe('2026-01-26');
  });

  it('starts a monthly rule on the day it names, today when that is today', () => {
    const rule: RepeatRule = { ...base, kind: 'MONTH_DAY', every: 1, day: 7 };
    expect(beginRule(rule, '2026-01-07').day).toBe('2026-01-07');
    expect(beginRule(rule, '2026-01-08').day).toBe('2026-02-07');
  });
});
