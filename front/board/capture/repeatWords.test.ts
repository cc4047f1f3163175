import { describe, expect, it } from 'vitest';
import { beginRule, ruleWords, type RepeatRule } from '../routines';
import { findRepeatPhrase, type RepeatWordsContext } from './repeatWords';

// Wednesday 2026-01-07 (17 Dey 1404); weeks start on Monday.
const ctx: RepeatWordsContext = { start: '2026-01-07', weekStartDay: 1, calendar: 'gregorian' };

describe('repeat words', () => {
  it.each<[string, string, string, Partial<RepeatRule>]>([
    ['water plants every day', 'water plants', 'every day', { kind: 'DAYS', every: 1 }],
    ['stretch daily', 'stretch', 'every day', { kind: 'DAYS', every: 1 }],
    ['water plants every 3 days', 'water plants', 'every 3 days', { kind: 'DAYS', every: 3 }],
    [
      'standup every weekday',
      'standup',
      'every weekday',
      { kind: 'WEEKS', weekdays: [1, 2, 3, 4, 5] },
    ],
    ['call mom every Monday', 'call mom', 'every Monday', { kind: 'WEEKS', weekdays: [1] }],
    ['gym every Mon, Wed and Fridays', 'gym', 'every week on Mon, Wed, Fri', { every: 1 }],
    ['every Sunday bins out', 'bins out', 'every Sunday', { kind: 'WEEKS', weekdays: [0] }],
    // "every 2 weeks" falls on the weekday it starts on.
    ['clean fridge every 2 weeks', 'clean fridge', 'every 2 weeks on Wednesday', { every: 2 }],
    ['therapy every other Thursday', 'therapy', 'every 2 weeks on Thursday', { every: 2 }],
    ['plan every week on sat', 'plan', 'every Saturday', { kind: 'WEEKS', weekdays: [6] }],
    ['pay rent every month', 'pay rent', 'every month on the 7th', { kind: 'MONTH_DAY' }],
    ['pay rent every month on the 1st', 'pay rent', 'every month on the 1st', { day: 1 }],
    ['budget every month on the last day', 'budget', 'every month on the last day', { day: -1 }],
    ['haircut every 6 weeks', 'haircut', 'every 6 weeks on Wednesday', { every: 6 }],
    ['dentist every 6 months', 'dentist', 'every 6 months on the 7th', { every: 6 }],
    ['change sheets 10 days after done', 'change sheets', '10 days after done', {}],
    ['ورزش هر روز', 'ورزش', 'every day', { kind: 'DAYS' }],
    ['هر روز ورزش', 'ورزش', 'every day', { kind: 'DAYS' }],
    ['جلسه هر دوشنبه', 'جلسه', 'every Monday', { weekdays: [1] }],
    // Arabic-keyboard letters, the zero-width non-joiner and Persian digits.
    ['جلسه هر دو\u200cشنبه', 'جلسه', 'every Monday', { weekdays: [1] }],
    ['خرید هر شنبه', 'خرید', 'every Saturday', { weekdays: [6] }],
    ['کلاس هر یکشنبه و سه‌شنبه', 'کلاس', 'every week on Tue, Sun', { weekdays: [0, 2] }],
    ['قبض هر ماه', 'قبض', 'every month on the 7th', { kind: 'MONTH_DAY' }],
    ['آب دادن گل\u200cها هر ۳ روز', 'آب دادن گل\u200cها', 'every 3 days', { every: 3 }],
    ['نظافت هر ۲ هفته', 'نظافت', 'every 2 weeks on Wednesday', { every: 2 }],
  ])('%s', (text, title, words, fields) => {
    const found = findRepeatPhrase(text, ctx);
    expect(found?.title).toBe(title);
    expect(found && ruleWords(found.rule)).toBe(words);
    expect(found?.rule).toMatchObject({ week_start: 1, calendar: 'gregorian', ...fields });
  });

  it.each([
    'every', // nothing would be left of the title
    'every day',
    'read everyday carry',
    'monthly report draft review', // the phrase is not at an end alone
    'call every monster',
    'every 0 days stretch',
    'every 100 days stretch',
    'هر روزنامه',
  ])('finds no rule in %j', (text) => {
    expect(findRepeatPhrase(text, ctx)).toBeNull();
  });

  it('keeps a rejected phrase in the title and finds another', () => {
    const rejected = new Set(['every day']);
    expect(findRepeatPhrase('water every day', ctx, rejected)).toBeNull();
    expect(findRepeatPhrase('every week water every day', ctx, rejected)).toMatchObject({
      title: 'water every day',
    });
  });

  it('counts months in the person\u2019s calendar', () => {
    const found = findRepeatPhrase('قبض هر ماه', { ...ctx, calendar: 'jalali' });
    // 2026-01-07 is 17 Dey: monthly on the 17th of the Jalaali month.
    expect(found?.rule).toMatchObject({ kind: 'MONTH_DAY', day: 17, calendar: 'jalali' });
    expect(beginRule(found!.rule, ctx.start).day).toBe('2026-01-07');
  });

  it('starts a weekly rule on its first day from the start', () => {
    const found = findRepeatPhrase('call mom every monday', ctx)!;
    expect(beginRule(found.rule, ctx.start)).toMatchObject({
      day: '2026-01-12',
      rule: { anchor: '2026-01-12' },
    });
  });
});
