// A routine's copies on the board's own lists: what a check-off, a skip, taking a check-off
// back and a missed day show before (or without) the service's answer.
import { ids, task, uidOf, week } from '../fixtures.test-util';
import { findTask, type BoardLists } from '../boardData';
import { applyChange, type Change } from '../sync';
import { missedOnToday, nextOf } from './copies';
import type { RepeatRule } from './rule';
import type { Task } from '../types';

const MON = '2026-12-14';
const WED = '2026-12-16';
const NEXT = '0b8f6a52-8d3e-4c1e-9a57-3f2d1c0e9b11';
const at = Date.parse(`${MON}T09:00:00Z`);
const mondays: RepeatRule = {
  kind: 'WEEKS',
  every: 1,
  weekdays: [1, 3],
  calendar: 'gregorian',
  week_start: 6,
  anchor: '2026-12-07',
};
const copy = (fields: Partial<Task> = {}) =>
  task(1, {
    title: 'Water plants',
    routine_id: 5,
    repeat: mondays,
    steps: [{ id: 11, title: 'fill can', done: true }],
    reminder: { remind_at: `${MON}T08:30:00.000Z`, repeat: 'NONE' },
    ...fields,
  });
const board = (...tasks: Task[]): BoardLists => ({
  week: week({ [MON]: { regular: tasks.filter((t) => t.day === MON) } }),
  inbox: [],
});
const on = (kind: 'complete' | 'skip', t: Task): Change => ({
  kind,
  task: t.uid,
  payload: nextOf(t, MON, NEXT)!,
  shown: t,
});
const open = (l: BoardLists) =>
  l.week!.days.flatMap((d) => [...d.important, ...d.regular]).filter((t) => t.status !== 'DONE');

describe('a check-off of a routine’s copy', () => {
  it('shows the next copy on its day, under the uid the service will keep', () => {
    const done = applyChange(board(copy()), on('complete', copy()), at);
    const next = findTask(done.week, done.inbox, NEXT)!;
    expect(findTask(done.week, done.inbox, uidOf(1))?.status).toBe('DONE');
    expect(next).toMatchObject({ id: 0, day: WED, status: 'TODO', title: 'Water plants' });
    expect(next.steps).toEqual([{ id: 11, title: 'fill can', done: false }]);
    expect(next.reminder?.remind_at).toBe(`${WED}T08:30:00.000Z`);
  });

  it('adds it once, however often it is laid over a read', () => {
    const change = on('complete', copy());
    const twice = applyChange(applyChange(board(copy()), change, at), change, at);
    expect(open(twice).map((t) => t.uid)).toEqual([NEXT]);
    // A read that already holds the service's next copy (the answer was lost).
    const read = board(copy(), task(2, { uid: NEXT, day: MON, routine_id: 5, repeat: mondays }));
    expect(open(applyChange(read, change, at)).map((t) => t.id)).toEqual([2]);
  });

  it('keeps the next copy important only while its day has a free place', () => {
    const full = [2, 3, 4].map((id) => task(id, { day: WED, is_important: true }));
    const lists: BoardLists = { week: week({ [WED]: { important: full } }), inbox: [] };
    const starred = copy({ is_important: true, day: MON });
    lists.week!.days[2]!.important.push(starred);
    const done = applyChange(lists, on('complete', starred), at);
    expect(findTask(done.week, done.inbox, NEXT)?.is_important).toBe(false);
  });

  it('taken back leaves one open copy: the one it made goes', () => {
    const done = applyChange(board(copy()), on('complete', copy()), at);
    const back = applyChange(done, { kind: 'uncomplete', task: uidOf(1), payload: {} }, at);
    expect(open(back).map((t) => t.uid)).toEqual([uidOf(1)]);
    // Also when the service's read named the next copy by its routine.
    const read = board(
      copy({ status: 'DONE' }),
      task(2, { day: MON, routine_id: 5, repeat: mondays }),
      task(3, { day: MON, routine_id: 6, repeat: mondays }),
    );
    const reopened = applyChange(read, { kind: 'uncomplete', task: uidOf(1), payload: {} }, at);
    expect(ids(open(reopened))).toEqual([1, 3]);
  });
});

describe('skip this time', () => {
  it('takes the copy off the board and shows the next', () => {
    const skipped = applyChange(board(copy(), task(2)), on('skip', copy()), at);
    expect(findTask(skipped.week, skipped.inbox, uidOf(1))).toBeUndefined();
    expect(open(skipped).map((t) => [t.uid, t.day])).toEqual([
      [uidOf(2), MON],
      [NEXT, WED],
    ]);
  });

  it('counts "N days after done" from today, not from the missed day', () => {
    const rule: RepeatRule = { ...mondays, kind: 'AFTER_DONE', every: 3, weekdays: undefined };
    expect(nextOf(copy({ repeat: rule, day: '2026-12-01' }), MON, NEXT)?.next_day).toBe(
      '2026-12-17',
    );
    expect(nextOf(task(2), MON)).toBeNull();
  });
});

describe('a repeat rule set or stopped', () => {
  it('puts a task from the inbox on today', () => {
    const lists: BoardLists = { week: week(), inbox: [task(7, { day: null, status: 'INBOX' })] };
    const set = applyChange(
      lists,
      { kind: 'set_repeat', task: uidOf(7), payload: { repeat: mondays } },
      at,
    );
    expect(set.inbox).toEqual([]);
    expect(findTask(set.week, undefined, uidOf(7))).toMatchObject({ day: MON, repeat: mondays });
  });

  it('stopped, the copy stays as an ordinary task', () => {
    const stopped = applyChange(
      board(copy()),
      { kind: 'stop_repeat', task: uidOf(1), payload: {} },
      at,
    );
    expect(findTask(stopped.week, undefined, uidOf(1))).toMatchObject({
      repeat: null,
      routine_id: 5,
    });
  });
});

describe('missed copies', () => {
  it('show on today as one card; done copies and ordinary tasks stay where they were', () => {
    const w = week({
      '2026-12-12': { regular: [copy({ day: '2026-12-12' }), task(2, { day: '2026-12-12' })] },
      [MON]: { regular: [copy({ id: 3, uid: uidOf(3), day: MON, status: 'DONE' })] },
    });
    const shown = missedOnToday(w, WED)!;
    expect(ids(shown.days[0]!.regular)).toEqual([2]);
    expect(ids(shown.days[2]!.regular)).toEqual([3]);
    expect(shown.days[4]!.regular.map((t) => [t.id, t.day])).toEqual([[1, WED]]);
    // A week that does not hold today is shown as it is.
    expect(missedOnToday(w, '2026-12-30')).toBe(w);
  });
});
