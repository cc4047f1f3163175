import {
  dayCounts,
  countsText,
  dropOrder,
  insertTask,
  mapBoardTasks,
  mapInboxTasks,
  relocateTask,
  reorderGroup,
  withoutTasks,
} from './boardData';
import { day, ids, task, uidOf, week } from './fixtures.test-util';

const MON = '2026-12-14';
const TUE = '2026-12-15';

describe('mapBoardTasks and mapInboxTasks', () => {
  it('replace or drop every task of both lists of every day; absent stays absent', () => {
    const w = week({
      [MON]: { important: [task(1, { is_important: true })], regular: [task(2), task(3)] },
    });
    const out = mapBoardTasks(w, (t) => (t.id === 2 ? null : { ...t, title: 'x' }));
    const mon = out?.days[2];
    expect(ids(mon?.important)).toEqual([1]);
    expect(ids(mon?.regular)).toEqual([3]);
    expect(mon?.regular[0]?.title).toBe('x');
    expect(w.days[2]?.regular).toHaveLength(2); // the input is left as it was
    expect(mapBoardTasks(undefined, (t) => t)).toBeUndefined();
    expect(mapInboxTasks(undefined, (t) => t)).toBeUndefined();
    expect(ids(mapInboxTasks([task(4), task(5)], (t) => (t.id === 4 ? null : t)))).toEqual([5]);
  });
});

describe('insertTask', () => {
  const w = week({ [MON]: { important: [task(1, { is_important: true })], regular: [task(2)] } });
  it.each([
    ['an inbox task goes to the front of the inbox', task(9, { day: null }), [9, 7], [1], [2]],
    ['a regular task is appended to its day', task(9), [7], [1], [2, 9]],
    ['an important one to the important list', task(9, { is_important: true }), [7], [1, 9], [2]],
    [
      'a day with a time part still matches',
      task(9, { day: `${MON}T00:00:00Z` }),
      [7],
      [1],
      [2, 9],
    ],
    ['a day outside the week drops out of view', task(9, { day: '2027-01-05' }), [7], [1], [2]],
  ])('%s', (_name, t, inbox, important, regular) => {
    const out = insertTask(w, [task(7, { day: null })], t);
    expect(ids(out.inbox)).toEqual(inbox);
    expect(ids(out.week?.days[2]?.important)).toEqual(important);
    expect(ids(out.week?.days[2]?.regular)).toEqual(regular);
  });

  it('leaves absent lists absent', () => {
    expect(insertTask(undefined, undefined, task(9, { day: null }))).toEqual({
      week: undefined,
      inbox: undefined,
    });
    expect(insertTask(undefined, [], task(9)).week).toBeUndefined();
  });
});

describe('relocateTask', () => {
  const w = week({
    [MON]: { regular: [task(1), task(2)] },
    [TUE]: { regular: [task(3, { day: TUE })] },
  });
  const inbox = [task(5, { day: null, status: 'INBOX' })];

  it('moves a task between lists and between inbox and week', () => {
    let out = relocateTask(w, inbox, uidOf(1), { is_important: true });
    expect(ids(out.week?.days[2]?.important)).toEqual([1]);
    expect(ids(out.week?.days[2]?.regular)).toEqual([2]);

    out = relocateTask(w, inbox, uidOf(5), { day: TUE });
    expect(ids(out.inbox)).toEqual([]);
    expect(ids(out.week?.days[3]?.regular)).toEqual([3, 5]);

    // A change queued by an earlier version names the task by the service's id.
    out = relocateTask(w, inbox, '2', (t) => ({ ...t, day: null }));
    expect(ids(out.inbox)).toEqual([2, 5]);
    expect(ids(out.week?.days[2]?.regular)).toEqual([1]);
  });

  it('leaves everything unchanged for an unknown task', () => {
    const out = relocateTask(w, inbox, uidOf(42), { day: null });
    expect(out.week).toBe(w);
    expect(out.inbox).toBe(inbox);
  });
});

describe('counts', () => {
  it('count open and done tasks, and open important ones for the slots', () => {
    const d = day(
      MON,
      [task(1, { is_important: true }), task(2, { is_important: true, status: 'DONE' })],
      [task(3), task(4, { status: 'DONE' }), task(5, { status: 'INBOX' })],
    );
    expect(dayCounts(d)).toEqual({ open: 3, done: 2, importantOpen: 1 });
    expect(countsText({ open: 3, done: 2 })).toBe('3 open · 2 done');
    expect(countsText({ open: 0, done: 2 })).toBe('2 done');
    expect(countsText({ open: 1, done: 0 })).toBe('1 open');
  });

  it('leave tasks waiting in the undo window out', () => {
    const w = week({ [MON]: { regular: [task(1), task(2, { status: 'DONE' })] } });
    const out = withoutTasks(
      { week: w, inbox: [task(3, { day: null })] },
      new Set([uidOf(2), uidOf(3)]),
    );
    expect(ids(out.week?.days[2]?.regular)).toEqual([1]);
    expect(out.inbox).toEqual([]);
  });
});

describe('reordering by drag', () => {
  const mon = day(
    MON,
    [task(10, { is_important: true, position: 0 }), task(11, { is_important: true, position: 1 })],
    [
      task(1, { position: 0 }),
      task(2, { position: 1 }),
      task(3, { position: 2 }),
      task(4, { position: 3, status: 'DONE' }),
    ],
  );
  const w = week({ [MON]: mon });

  it('third card to first place sends three position changes', () => {
    const drop = dropOrder(mon, uidOf(3), uidOf(1));
    expect(drop).toEqual({ group: 'regular', ids: [3, 1, 2].map(uidOf) });
    const out = reorderGroup(w, MON, 'regular', drop!.ids);
    expect(out?.changed).toEqual([
      { uid: uidOf(3), position: 0 },
      { uid: uidOf(1), position: 1 },
      { uid: uidOf(2), position: 2 },
    ]);
    // Done tasks follow the open ones, their positions untouched.
    expect(out?.week.days[2]?.regular.map((t) => [t.id, t.position])).toEqual([
      [3, 0],
      [1, 1],
      [2, 2],
      [4, 3],
    ]);
  });

  it('sends only the positions that changed', () => {
    const out = reorderGroup(w, MON, 'regular', [2, 1, 3].map(uidOf));
    expect(out?.changed).toEqual([
      { uid: uidOf(2), position: 0 },
      { uid: uidOf(1), position: 1 },
    ]);
  });

  it.each([
    ['a drop across groups', 10, 1],
    ['a drop onto itself', 2, 2],
    ['a drop onto nothing', 2, null],
    ['a drop onto a done task', 2, 4],
  ])('%s does nothing', (_name, active, over) => {
    expect(dropOrder(mon, uidOf(active), over === null ? null : uidOf(over))).toBeNull();
  });

  it('sends nothing when the order is unchanged, the day is missing or no week is loaded', () => {
    const order = [3, 1, 2].map(uidOf);
    expect(reorderGroup(w, MON, 'regular', [1, 2, 3].map(uidOf))).toBeNull();
    expect(reorderGroup(w, '2027-02-01', 'regular', order)).toBeNull();
    expect(reorderGroup(undefined, MON, 'regular', order)).toBeNull();
  });
});
