import { dayLabel, toJalaali } from '../../ui';
import { findDayPhrase, type DayWordsContext } from './dayWords';

// Wednesday 16 Dec 2026 = 25 Azar 1405; weeks start on Saturday unless a case says otherwise.
const WED: DayWordsContext = { today: '2026-12-16', weekStartDay: 6 };

const parse = (text: string, ctx: DayWordsContext = WED) => findDayPhrase(text, ctx);

describe('English day words', () => {
  it.each([
    ['call mom tomorrow', '2026-12-17', 'call mom'],
    ['call mom TMRW', '2026-12-17', 'call mom'],
    ['tmr call mom', '2026-12-17', 'call mom'],
    ['  pay   rent   Today  ', '2026-12-16', 'pay   rent'],
    ['tonight movie', '2026-12-16', 'movie'],
    ['gym fri', '2026-12-18', 'gym'],
    ['gym Friday', '2026-12-18', 'gym'],
    ['call Monday', '2026-12-21', 'call'],
    // The next such day: today's weekday names next week.
    ['standup wed', '2026-12-23', 'standup'],
    ['Monday meeting notes', '2026-12-21', 'meeting notes'],
    ['renew passport in 60 days', '2027-02-14', 'renew passport'],
    ['water plants in 1 day', '2026-12-17', 'water plants'],
    ['party Dec 20', '2026-12-20', 'party'],
    ['20 dec party', '2026-12-20', 'party'],
    ['party December 20', '2026-12-20', 'party'],
    ['dentist dec 16', '2026-12-16', 'dentist'],
    // Already past this year: next year.
    ['dentist Dec 10', '2027-12-10', 'dentist'],
    ['taxes sept 1', '2027-09-01', 'taxes'],
    ['جلسه 20 Dec', '2026-12-20', 'جلسه'],
    // A later phrase wins over an earlier one.
    ['tomorrow call mom friday', '2026-12-18', 'tomorrow call mom'],
    // The words that tie the day to the sentence go with it.
    ['pay rent on friday', '2026-12-18', 'pay rent'],
    ['report by tomorrow', '2026-12-17', 'report'],
    ['gym this Fri', '2026-12-18', 'gym'],
    ['dentist next monday', '2026-12-21', 'dentist'],
    ['party on Dec 20', '2026-12-20', 'party'],
    ['On friday call mom', '2026-12-18', 'call mom'],
    ['sign up by 20 dec', '2026-12-20', 'sign up'],
  ])('%s', (text, day, title) => {
    expect(parse(text)).toMatchObject({ day, title });
  });

  it.each([
    'call tomorrow mom', // inside the text
    'tomorrow', // nothing would be left of the title
    'in 61 days',
    'walk in 0 days',
    'pay Feb 30',
    'monitor cables', // a weekday's letters that are not the whole word
    'read Decameron',
    'stop at 20 Decks',
    'flight Dec 2027',
    'دسامبر 20 جلسه', // Gregorian months count only in English
    'by tomorrow',
    'call mom on',
  ])('no day in "%s"', (text) => {
    expect(parse(text)).toBeNull();
  });

  it.each([
    [6, '2026-12-19'],
    [0, '2026-12-20'],
    [1, '2026-12-21'],
    [3, '2026-12-23'], // the week began today
    [4, '2026-12-17'], // a week starting on Thursday begins tomorrow
  ])('"next week" with weeks starting on day %i is %s', (weekStartDay, day) => {
    expect(parse('plan trip next week', { ...WED, weekStartDay })?.day).toBe(day);
    expect(parse('plan trip هفته‌ی بعد', { ...WED, weekStartDay })?.day).toBe(day);
  });

  it('crosses the year end', () => {
    const eve: DayWordsContext = { today: '2026-12-31', weekStartDay: 1 };
    expect(parse('brunch tomorrow', eve)?.day).toBe('2027-01-01');
    expect(parse('gym Jan 2', eve)?.day).toBe('2027-01-02');
    expect(parse('plan next week', eve)?.day).toBe('2027-01-04');
    expect(parse('gym fri', eve)?.day).toBe('2027-01-01');
    expect(parse('renew in 60 days', eve)?.day).toBe('2027-03-01');
    expect(parse('leap day Feb 29', { today: '2027-03-01', weekStartDay: 6 })?.day).toBe(
      '2028-02-29',
    );
  });
});

describe('Persian day words', () => {
  it.each([
    ['خرید نان فردا', '2026-12-17', 'خرید نان'],
    ['فردا خرید نان', '2026-12-17', 'خرید نان'],
    ['خرید نان امروز', '2026-12-16', 'خرید نان'],
    ['فیلم امشب', '2026-12-16', 'فیلم'],
    ['دکتر پس‌فردا', '2026-12-18', 'دکتر'],
    ['دکتر پس فردا', '2026-12-18', 'دکتر'],
    ['دکتر پسفردا', '2026-12-18', 'دکتر'],
    ['باشگاه جمعه', '2026-12-18', 'باشگاه'],
    ['باشگاه شنبه', '2026-12-19', 'باشگاه'],
    ['باشگاه یکشنبه', '2026-12-20', 'باشگاه'],
    ['باشگاه يکشنبه', '2026-12-20', 'باشگاه'], // typed with the Arabic yeh
    ['باشگاه دوشنبه', '2026-12-21', 'باشگاه'],
    ['باشگاه سه‌شنبه', '2026-12-22', 'باشگاه'],
    ['باشگاه سه شنبه', '2026-12-22', 'باشگاه'],
    ['باشگاه چهارشنبه', '2026-12-23', 'باشگاه'], // today's weekday: next week
    ['باشگاه پنج‌شنبه', '2026-12-17', 'باشگاه'],
    ['سفر هفته بعد', '2026-12-19', 'سفر'],
    ['سفر هفته آینده', '2026-12-19', 'سفر'],
    ['تمدید ۵ روز دیگر', '2026-12-21', 'تمدید'],
    ['تمدید ٥ روز دیگر', '2026-12-21', 'تمدید'],
    ['تمدید 60 روز دیگر', '2027-02-14', 'تمدید'],
    ['تولد ۲۷ آذر', '2026-12-18', 'تولد'],
    ['تولد ٢٧ آذر', '2026-12-18', 'تولد'],
    ['۲۵ آذر تولد', '2026-12-16', 'تولد'],
    // Already past in this Jalaali year: the next one (1406).
    ['تولد 24 آذر', '2027-12-15', 'تولد'],
    ['جشن 1 فروردین', '2027-03-21', 'جشن'],
    ['گزارش تا فردا', '2026-12-17', 'گزارش'],
    ['خرید برای جمعه', '2026-12-18', 'خرید'],
    ['برای فردا خرید نان', '2026-12-17', 'خرید نان'],
    ['تمدید تا ۲۷ آذر', '2026-12-18', 'تمدید'],
  ])('%s', (text, day, title) => {
    expect(parse(text)).toMatchObject({ day, title });
  });

  it.each(['خرید فردا نان', 'فردا', 'تمدید ۶۱ روز دیگر', 'تولد ۳۲ آذر', 'تولد ۳۱ مهرها'])(
    'no day in "%s"',
    (text) => {
      expect(parse(text)).toBeNull();
    },
  );

  it('knows Esfand 30 only in leap Jalaali years', () => {
    // 1403 is a leap year; 1404 and 1405 are not.
    const in1403: DayWordsContext = { today: '2025-01-15', weekStartDay: 6 };
    const in1404: DayWordsContext = { today: '2026-01-15', weekStartDay: 6 };
    expect(toJalaali(2025, 1, 15).jy).toBe(1403);
    expect(parse('سال نو ۳۰ اسفند', in1403)?.day).toBe('2025-03-20');
    expect(parse('سال نو ۲۹ اسفند', in1403)?.day).toBe('2025-03-19');
    expect(parse('سال نو ۳۰ اسفند', in1404)).toBeNull();
    expect(parse('سال نو ۲۹ اسفند', in1404)?.day).toBe('2026-03-20');
    // 1407 has no Esfand 30; 1408 does, so that is the next one.
    expect(parse('سال نو ۳۰ اسفند', { today: '2029-01-15', weekStartDay: 6 })?.day).toBe(
      '2030-03-20',
    );
  });

  it('crosses the Jalaali year end', () => {
    const lastDay: DayWordsContext = { today: '2026-03-20', weekStartDay: 6 }; // 29 Esfand 1404
    expect(parse('دید و بازدید فردا', lastDay)?.day).toBe('2026-03-21');
    expect(parse('دید و بازدید ۱ فروردین', lastDay)?.day).toBe('2026-03-21');
    expect(parse('دید و بازدید ۲۹ اسفند', lastDay)?.day).toBe('2026-03-20');
    expect(parse('تمدید ۶۰ روز دیگر', lastDay)?.day).toBe('2026-05-19');
  });
});

describe('rejected phrases', () => {
  it('skip to the other end of the text, or to nothing', () => {
    const rejected = new Set(['friday']);
    expect(findDayPhrase('tomorrow call mom Friday', WED, rejected)).toMatchObject({
      day: '2026-12-17',
      title: 'call mom Friday',
    });
    expect(findDayPhrase('call mom  FRIDAY ', WED, rejected)).toBeNull();
    expect(findDayPhrase('دکتر پس فردا', WED, new Set(['پس فردا']))).toBeNull();
    expect(parse('دکتر پس‌فردا')?.phrase).toBe('پس فردا');
    // Rejecting a phrase keeps its connecting word in the title too.
    expect(findDayPhrase('pay rent on friday', WED, new Set(['on friday']))).toBeNull();
  });
});

describe('the chip reads the day in the user calendar', () => {
  it.each([
    ['gregorian', 'Fri 18 Dec'],
    ['jalali', 'Fri 27 Azar'],
  ] as const)('%s', (calendar, label) => {
    const found = parse('تولد ۲۷ آذر');
    expect(found && dayLabel(found.day, calendar)).toBe(label);
  });
});
