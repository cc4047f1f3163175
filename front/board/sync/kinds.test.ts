// The table of change kinds: for each kind the requests it sends and its effect on a small
// board. The click and the overlay on reads both use the effect, so this is what both show.
import { task, week, ids, uidOf } from '../fixtures.test-util';
import type { BoardLists } from '../boardData';
import type { RepeatRule } from '../routines';
import {
  applyChange,
  CHANGE_KINDS,
  describeChange,
  type Change,
  type ChangeKind,
  type StaleEntry,
} from './kinds';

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
  leftBehind: [task(2), task(8, { day: '2026-12-10' })],
});
const NEW = '0b8f6a52-8d3e-4c1e-9a57-3f2d1c0e9b11';
const EVERY_DAY: RepeatRule = {
  kind: 'DAYS',
  every: 1,
  calendar: 'gregorian',
  week_start: 6,
  anchor: MON,
};
const on = <K extends ChangeKind>(kind: K, id: number, payload: Change<K>['payload']): Change =>
  ({ kind, task: uidOf(id), payload }) as Change;
const at2 = `/tasks/${uidOf(2)}`;
const milk: Change = {
  kind: 'create',
  payload: { uid: NEW, title: 'Milk', day: MON, is_important: false, type: 'TASK' },
};
const monday = (l: BoardLists) => l.week!.days[2]!;
const tuesday = (l: BoardLists) => l.week!.days[3]!;

describe('requests', () => {
  it.each<[string, Change, [string, string, unknown][]]>([
    [
      'create, with the uid made here',
      milk,
      [
        [
          'POST',
          '/tasks',
          { uid: NEW, title: 'Milk', day: MON, is_important: false, type: 'TASK' },
        ],
      ],
    ],
    ['complete', on('complete', 2, {}), [['POST', `${at2}/complete`, undefined]]],
    ['uncomplete', on('uncomplete', 2, {}), [['POST', `${at2}/uncomplete`, undefined]]],
    [
      'complete of a routine’s copy, with its next copy',
      on('complete', 2, { next_uid: NEW, next_day: TUE }),
      [['POST', `${at2}/complete`, { next_uid: NEW, next_day: TUE }]],
    ],
    [
      'skip',
      on('skip', 2, { next_uid: NEW, next_day: TUE }),
      [['POST', `${at2}/skip`, { next_uid: NEW, next_day: TUE }]],
    ],
    [
      'a repeat rule: the rule is the body',
      on('set_repeat', 2, { repeat: EVERY_DAY }),
      [['PUT', `${at2}/repeat`, EVERY_DAY]],
    ],
    ['stop repeating', on('stop_repeat', 2, {}), [['DELETE', `${at2}/repeat`, undefined]]],
    ['delete', on('delete', 2, {}), [['DELETE', at2, undefined]]],
    ['rename', on('rename', 2, { title: 'x' }), [['PATCH', at2, { title: 'x' }]]],
    [
      'a category: its id only',
      on('set_category', 2, { category_id: 7, category: { id: 7, name: 'Home', icon: 'house' } }),
      [['PATCH', at2, { category_id: 7 }]],
    ],
    ['migrate', on('migrate', 2, {}), [['POST', `${at2}/migrate`, undefined]]],
    [
      'undo of a move',
      on('undo_migrate', 2, { day: MON, position: 1 }),
      [['POST', `${at2}/migrate/undo`, { day: MON, position: 1 }]],
    ],
    [
      'a sheet request',
      on('add_step', 2, { method: 'POST', subpath: '/steps', body: { title: 's' } }),
      [['POST', `${at2}/steps`, { title: 's' }]],
    ],
    [
      'a change an earlier version queued, by the service’s id',
      { kind: 'complete', task: '42', payload: {} },
      [['POST', '/tasks/42/complete', undefined]],
    ],
    [
      'a fresh start, by the service’s ids',
      { kind: 'fresh_start', payload: { task_ids: [3, 4], mode: 'inbox' } },
      [['POST', '/tasks/fresh-start', { task_ids: [3, 4], mode: 'inbox' }]],
    ],
    [
      'reorder: one PATCH per moved task',
      {
        kind: 'reorder',
        payload: {
          day: MON,
          group: 'regular',
          uids: [uidOf(3), uidOf(2)],
          positions: [
            { uid: uidOf(3), position: 0 },
            { uid: uidOf(2), position: 1 },
          ],
        },
      },
      [
        ['PATCH', `/tasks/${uidOf(3)}`, { position: 0 }],
        ['PATCH', at2, { position: 1 }],
      ],
    ],
  ])('%s', (_name, change, expected) => {
    expect(describeChange(change).map((r) => [r.method, r.path, r.body])).toEqual(expected);
  });

  it('take only the fields of their kind', () => {
    const right: Change = { kind: 'set_cue', task: NEW, payload: { cue: 'after lunch' } };
    // @ts-expect-error the cue is sent as `cue`: another name fails to compile
    const wrong: Change = { kind: 'set_cue', task: NEW, payload: { cue_text: 'after lunch' } };
    expect(describeChange(right)[0]?.body).toEqual({ cue: 'after lunch' });
    expect(wrong.kind).toBe('set_cue');
  });

  it('say for every kind whether it may wait in the queue', () => {
    const never = Object.entries(CHANGE_KINDS)
      .filter(([, spec]) => spec.queueable === 'never')
      .map(([kind]) => kind);
    expect(never.sort()).toEqual(['reorder']);
  });

  // A kind that stops marking a list stale leaves it wrong until the next timed read (the
  // left-behind count for a minute).
  it('say for every kind which lists are read again once it landed', () => {
    const sheet: StaleEntry[] = ['weeks', 'inbox'];
    const expected: Record<ChangeKind, StaleEntry[]> = {
      create: ['weeks', 'inbox', 'leftBehind'],
      complete: ['history', 'leftBehind'],
      uncomplete: ['history', 'leftBehind'],
      skip: ['weeks', 'history'],
      set_repeat: ['weeks', 'inbox', 'history'],
      stop_repeat: ['weeks', 'history'],
      delete: ['leftBehind'],
      update_note: ['history'],
      toggle_important: ['history'],
      assign_today: ['history', 'leftBehind'],
      assign_day: ['history', 'leftBehind'],
      migrate: ['history', 'leftBehind'],
      undo_migrate: ['history', 'weeks', 'leftBehind'],
      rename: [],
      set_estimate: [],
      set_cue: [],
      set_type: [],
      set_category: [],
      fresh_start: ['weeks', 'inbox', 'leftBehind'],
      reorder: [],
      rescue: ['weeks', 'inbox', 'history', 'leftBehind'],
      save_reminder: sheet,
      cancel_reminder: sheet,
      add_step: sheet,
      update_step: sheet,
      remove_step: sheet,
      breakdown: sheet,
      start_work: sheet,
      stop_work: sheet,
      task_request: sheet,
    };
    const actual = Object.fromEntries(
      Object.entries(CHANGE_KINDS).map(([kind, spec]) => [kind, spec.stale]),
    );
    expect(actual).toEqual(expected);
  });
});

describe('effects', () => {
  it.each<[string, Change, (l: BoardLists) => unknown, unknown]>([
    [
      'create shows the new task under its uid, once',
      milk,
      (l) => applyChange(l, milk, at).week!.days[2]!.regular.map((t) => [t.id, t.uid]),
      [
        [2, uidOf(2)],
        [3, uidOf(3)],
        [0, NEW],
      ],
    ],
    [
      // The create's answer was lost, and a read already holds the service's copy.
      'create adds nothing when the list already holds its uid',
      { ...milk, payload: { ...milk.payload, uid: uidOf(3) } },
      (l) => ids(monday(l).regular),
      [2, 3],
    ],
    ['complete', on('complete', 2, {}), (l) => monday(l).regular[0]!.status, 'DONE'],
    [
      'complete, by the service’s id (queued by an earlier version)',
      { kind: 'complete', task: '2', payload: {} },
      (l) => monday(l).regular[0]!.status,
      'DONE',
    ],
    ['delete', on('delete', 7, {}), (l) => l.inbox, []],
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
      on('migrate', 2, {}),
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
      'a fresh start takes its tasks off the left-behind list',
      { kind: 'fresh_start', payload: { task_ids: [2], mode: 'spread' } },
      (l) => ids(l.leftBehind),
      [8],
    ],
    [
      'a category shows with its name and icon',
      on('set_category', 2, { category_id: 7, category: { id: 7, name: 'Home', icon: 'house' } }),
      (l) => monday(l).regular[0]!.category?.name,
      'Home',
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
      {
        kind: 'reorder',
        payload: { day: MON, group: 'regular', uids: [uidOf(3), uidOf(2)], positions: [] },
      },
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
      { kind: 'assign_day', task: elsewhere.uid, payload: { day: MON }, shown: elsewhere },
      at,
    );
    expect(ids(monday(back).regular)).toEqual([2, 3, 9]);
  });
});
