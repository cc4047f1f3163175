// 400 days of one routine on the board's own lists, with random rules and random days: the
// copy checked off, skipped, moved by hand, taken back, left alone (missed), and changes laid
// over reads again (a queued change over every read until it landed). It must hold that the
// routine has one open copy, and that copies fall only on days the rule allows (a copy moved
// by hand aside; a missed one shows on today).
import fc from 'fast-check';
import { addDays, toDayKey } from '../../ui';
import { findTask, type BoardLists } from '../boardData';
import { applyChange, type Change } from '../sync';
import { task } from '../fixtures.test-util';
import type { Task, WeekBoard } from '../types';
import { missedOnToday, nextOf } from './copies';
import { allows, beginRule, type RepeatRule } from './rule';

const START = '2027-02-20';
const DAYS = 400;
const shift = (key: string, n: number) => toDayKey(addDays(key, n));
const all = (l: BoardLists) => l.week!.days.flatMap((d) => [...d.important, ...d.regular]);

/**
 * The board held small: the days that hold a copy, today and the days named, in order (the
 * effects place a task by its day key). Done copies other than the last are history only.
 */
function board(lists: BoardLists, keep: string | null, ...named: string[]): BoardLists {
  const tasks = all(lists).filter((t) => t.status !== 'DONE' || t.uid === keep);
  const keys = [...new Set([...tasks.map((t) => t.day!), ...named])].sort();
  const week: WeekBoard = {
    week_start: keys[0]!,
    days: keys.map((date) => ({
      date,
      important: tasks.filter((t) => t.day === date && t.is_important),
      regular: tasks.filter((t) => t.day === date && !t.is_important),
    })),
  };
  return { week, inbox: [] };
}

const ruleArb: fc.Arbitrary<RepeatRule> = fc
  .record({
    kind: fc.constantFrom('DAYS', 'WEEKS', 'MONTH_DAY', 'MONTH_WEEKDAY', 'AFTER_DONE' as const),
    every: fc.integer({ min: 1, max: 5 }),
    weekdays: fc.uniqueArray(fc.integer({ min: 0, max: 6 }), { minLength: 1, maxLength: 7 }),
    day: fc.oneof(fc.constant(-1), fc.integer({ min: 1, max: 31 })),
    nth: fc.constantFrom(1, 2, 3, 4, -1),
    weekday: fc.integer({ min: 0, max: 6 }),
    calendar: fc.constantFrom('gregorian', 'jalali' as const),
    week_start: fc.integer({ min: 0, max: 6 }),
  })
  .map(({ kind, every, weekdays, day, nth, weekday, calendar, week_start }) => {
    const rule: RepeatRule = { kind, every, calendar, week_start, anchor: START };
    if (kind === 'WEEKS') rule.weekdays = [...weekdays].sort((a, b) => a - b);
    if (kind === 'MONTH_DAY') rule.day = day;
    if (kind === 'MONTH_WEEKDAY') Object.assign(rule, { nth, weekday });
    return rule;
  });

type Step =
  | { do: 'check' | 'skip' | 'nothing' | 'uncheck' }
  | { do: 'move'; ahead: number }
  | { do: 'again' };
const stepArb: fc.Arbitrary<Step> = fc.oneof(
  { weight: 3, arbitrary: fc.constant({ do: 'check' as const }) },
  { weight: 1, arbitrary: fc.constant({ do: 'skip' as const }) },
  { weight: 3, arbitrary: fc.constant({ do: 'nothing' as const }) },
  { weight: 1, arbitrary: fc.constant({ do: 'uncheck' as const }) },
  { weight: 1, arbitrary: fc.constant({ do: 'again' as const }) },
  {
    weight: 1,
    arbitrary: fc.integer({ min: 0, max: 9 }).map((ahead) => ({ do: 'move' as const, ahead })),
  },
);

const openCopies = (l: BoardLists) => all(l).filter((t) => t.status !== 'DONE');

function run(rule: RepeatRule, steps: Step[]): void {
  const begun = beginRule(rule, START);
  let n = 0;
  const uid = () => `00000000-0000-4000-9000-${String((n += 1)).padStart(12, '0')}`;
  const first: Task = task(1, { uid: uid(), day: begun.day, repeat: begun.rule, routine_id: null });
  let lists: BoardLists = {
    week: { week_start: begun.day, days: [{ date: begun.day, important: [], regular: [first] }] },
    inbox: [],
  };
  // The day each copy was made for; copies moved by hand are out of the rule.
  const madeFor = new Map<string, string>([[first.uid, begun.day]]);
  const moved = new Set<string>();
  const made: Change[] = [];
  let lastDone: string | null = null;

  for (let i = 0; i < DAYS; i += 1) {
    const today = shift(START, i);
    const at = Date.parse(`${today}T10:00:00Z`);
    // A new day's read: a copy missed on an earlier day shows on today.
    lists = board(lists, lastDone, today);
    lists = { ...lists, week: missedOnToday(lists.week, today) };
    const step = steps[i % steps.length]!;
    const [copy] = openCopies(lists);
    const apply = (change: Change, day?: string) => {
      made.push(change);
      if (day) lists = board(lists, lastDone, today, day);
      // Laid on at the click, then read again (each of these marks the week stale).
      lists = applyChange(lists, change, at);
      lists = { ...lists, week: missedOnToday(lists.week, today) };
    };
    const about = (t: Task) => ({ task: t.uid, shown: t, title: t.title });
    if (copy && copy.day === today && (step.do === 'check' || step.do === 'skip')) {
      const next = nextOf(copy, today, uid())!;
      madeFor.set(next.next_uid, next.next_day);
      if (step.do === 'check') lastDone = copy.uid;
      const kind = step.do === 'check' ? 'complete' : 'skip';
      apply({ kind, ...about(copy), payload: next }, next.next_day);
    } else if (copy && step.do === 'move') {
      moved.add(copy.uid);
      const day = shift(today, step.ahead);
      apply({ kind: 'assign_day', ...about(copy), payload: { day } }, day);
    } else if (step.do === 'uncheck' && lastDone) {
      const done = findTask(lists.week, lists.inbox, lastDone)!;
      apply({ kind: 'uncomplete', ...about(done), payload: {} });
      lastDone = null;
    } else if (step.do === 'again' && made.length > 0) {
      // The last change laid over a read once more, as the queue does until it landed. An
      // uncomplete laid again would take a later check-off back: only the ones that repeat.
      const last = made[made.length - 1]!;
      if (last.kind === 'complete' || last.kind === 'skip') lists = applyChange(lists, last, at);
    }

    const open = openCopies(lists);
    expect(open, `day ${today}`).toHaveLength(1);
    const [only] = open;
    const due = madeFor.get(only!.uid)!;
    if (!moved.has(only!.uid)) {
      expect(allows(begun.rule, due), `${due} allowed`).toBe(true);
      expect(only!.day).toBe(due < today ? today : due);
    }
  }
}

describe('a routine over 400 days on the board', () => {
  // Found by the property: a check-off taken back after the next copy was skipped, all before
  // the service had numbered the routine, left two open copies.
  it('takes back a check-off after a skip of the copy it made', () => {
    const daily: RepeatRule = {
      kind: 'DAYS',
      every: 1,
      calendar: 'gregorian',
      week_start: 0,
      anchor: START,
    };
    run(daily, [{ do: 'check' }, { do: 'skip' }, { do: 'uncheck' }]);
  });

  it('keeps one open copy, on days the rule allows', () => {
    fc.assert(fc.property(ruleArb, fc.array(stepArb, { minLength: 1, maxLength: 60 }), run), {
      numRuns: 60,
    });
    // A shared machine runs it slowly; its length is bounded by the runs and days above.
  }, 120_000);
});
