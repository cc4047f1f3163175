// The table of change kinds: for each kind the requests it sends and its effect on a small
// board. The click and the overlay on reads both use the effect, so this is what both show.
import { task, week, ids } from '../fixtures.test-util';
import type { BoardLists } from '../boardData';
import { applyChange, CHANGE_KINDS, describeChange, mapChangeIds, type Change } from './kinds';

const MON = '2026-12-14';
const TUE = '2026-12-15';
const at = Date.parse('2026-12-14T09:00:00Z');
const lists = (): BoardLists => ({
  week: week({
    [MON]: {
      important: [task(1, { is_important: true })],
      regular: [task(2, { position: 1 }), task(3, { position: 2 })],
    },
  }),
  inbox: [task(7, { day: null, status: 'INBOX' })],
});
const on = (kind: Change['kind'], taskId: number, payload = {}): Change => ({
  kind,
  taskId,
  payload,
});
const monday = (l: BoardLists) => l.week!.days[2]!;
const tuesday = (l: BoardLists) => l.week!.days[3]!;

describe('requests', () => {
  it.each<[string, Change, [string, string, unknown][]]>([
    [
      'create, without the temporary id',
      { kind: 'create', payload: { title: 'Milk', day: MON, temp_id: -3 } },
      [['POST', '/tasks', { title: 'Milk', day: MON }]],
    ],
    ['complete', on('complete', 2), [['POST', '/tasks/2/complete', undefined]]],
    ['uncomplete', on('uncomplete', 2), [['POST', '/tasks/2/uncomplete', undefined]]],
    ['delete', on('delete', 2), [['DELETE', '/tasks/2', undefined]]],
    ['rename', on('rename', 2, { title: 'x' }), [['PATCH', '/tasks/2', { title: 'x' }]]],
    ['migrate', on('migrate', 2), [['POST', '/tasks/2/migrate', undefined]]],
    [
      'undo of a move',
      on('undo_migrate', 2, { day: MON, position: 1 }),
      [['POST', '/tasks/2/migrate/undo', { day: MON, position: 1 }]],
    ],
    [
      'a sheet request',
      on('add_step', 2, { method: 'POST', subpath: '/steps', body: { title: 's' } }),
      [['POST', '/tasks/2/steps', { title: 's' }]],
    ],
    [
      'reorder: one PATCH per moved task',
      {
        kind: 'reorder',
        payload: {
          day: MON,
          group: 'regular',
          ids: [3, 2],
          positions: [
            { id: 3, position: 0 },
            { id: 2, position: 1 },
          ],
        },
      },
      [
        ['PATCH', '/tasks/3', { position: 0 }],
        ['PATCH', '/tasks/2', { position: 1 }],
      ],
    ],
  ])('%s', (_name, change, expected) => {
    expect(describeChange(change).map((r) => [r.method, r.path, r.body])).toEqual(expected);
  });

  it('map temporary ids in the task id, a fresh start’s ids and a reorder’s positions', () => {
    const resolve = (id: number) => (id === -1 ? 42 : id);
    expect(mapChangeIds(on('complete', -1), resolve).taskId).toBe(42);
    expect(
      mapChangeIds({ kind: 'fresh_start', payload: { task_ids: [-1, 5], mode: 'inbox' } }, resolve)
        .payload.task_ids,
    ).toEqual([42, 5]);
    const reorder: Change = {
      kind: 'reorder',
      payload: { positions: [{ id: -1, position: 0 }] },
    };
    expect(mapChangeIds(reorder, resolve).payload.positions).toEqual([{ id: 42, position: 0 }]);
  });

  it('say for every kind whether it may wait in the queue', () => {
    const never = Object.entries(CHANGE_KINDS)
      .filter(([, spec]) => spec.queueable === 'never')
      .map(([kind]) => kind);
    expect(never.sort()).toEqual(['reorder']);
  });
});

describe('effects', () => {
  it.each<[string, Change, (l: BoardLists) => unknown, unknown]>([
    [
      'create shows the temporary task, once',
      { kind: 'create', payload: { title: 'Milk', day: MON, temp_id: -1 } },
      (l) =>
        ids(
          applyChange(l, { kind: 'create', payload: { title: 'Milk', day: MON, temp_id: -1 } }, at)
            .week!.days[2]!.regular,
        ),
      [2, 3, -1],
    ],
    ['complete', on('complete', 2), (l) => monday(l).regular[0]!.status, 'DONE'],
    ['delete', on('delete', 7), (l) => l.inbox, []],
    ['note', on('update_note', 2, { note: 'n' }), (l) => monday(l).regular[0]!.note, 'n'],
    [
      'important moves it into its group',
      on('toggle_important', 2, { is_important: true }),
      (l) => ids(monday(l).important),
      [1, 2],
    ],
    [
      'a new day moves it there',
      on('assign_day', 2, { day: TUE }),
      (l) => ids(tuesday(l).regular),
      [2],
    ],
    [
      'a move to tomorrow shows once answered',
      on('migrate', 2),
      (l) => ids(monday(l).regular),
      [2, 3],
    ],
    [
      'the undo of a move goes back by position',
      on('undo_migrate', 7, { day: MON, position: 0 }),
      (l) => ids(monday(l).regular),
      [7, 2, 3],
    ],
    [
      'a fresh start to the inbox',
      { kind: 'fresh_start', payload: { task_ids: [2], mode: 'inbox' } },
      (l) => ids(l.inbox),
      [2, 7],
    ],
    [
      'a spread shows once answered',
      { kind: 'fresh_start', payload: { task_ids: [2], mode: 'spread' } },
      (l) => ids(l.inbox),
      [7],
    ],
    [
      'a stuck task made tiny',
      on('rescue', 2, { choice: 'tiny', title: 'Just start: x', estimate_min: 2 }),
      (l) => [monday(l).regular[0]!.title, monday(l).regular[0]!.estimate_min],
      ['Just start: x', 2],
    ],
    ['a stuck task parked', on('rescue', 2, { choice: 'parked' }), (l) => ids(l.inbox), [2, 7]],
    [
      'a stuck task broken into steps stays as it is',
      on('rescue', 2, { choice: 'steps' }),
      (l) => ids(monday(l).regular),
      [2, 3],
    ],
    [
      'reorder',
      { kind: 'reorder', payload: { day: MON, group: 'regular', ids: [3, 2], positions: [] } },
      (l) => ids(monday(l).regular),
      [3, 2],
    ],
    [
      'a sheet request shows once answered',
      on('add_step', 2, { method: 'POST', subpath: '/steps' }),
      (l) => monday(l).regular[0]!.steps,
      undefined,
    ],
  ])('%s', (_name, change, read, expected) => {
    expect(read(applyChange(lists(), change, at))).toEqual(expected);
  });

  it('bring a task from another week into view when the click knows it', () => {
    const elsewhere = task(9, { day: '2026-12-01' });
    const back = applyChange(
      lists(),
      { ...on('assign_day', 9, { day: MON }), shown: elsewhere },
      at,
    );
    expect(ids(monday(back).regular)).toEqual([2, 3, 9]);
  });
});
