import { queryClient, queryKeys } from '../service';
import { createBoardActions } from './actions';
import { useBanner } from './banner';
import { weekKey } from './sync';
import { fakeService, ids, task, uidOf, week } from './fixtures.test-util';
import type { Task, WeekBoard } from './types';

type Actions = ReturnType<typeof createBoardActions>;

const MON = '2026-12-14';
const shown = weekKey(null);

function seed(w: WeekBoard, inbox: Task[] = []) {
  queryClient.setQueryData(shown, w);
  queryClient.setQueryData(queryKeys.inbox(), inbox);
}
const shownWeek = () => queryClient.getQueryData<WeekBoard>(shown);
const monday = () => shownWeek()?.days[2];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(() => {
  queryClient.clear();
  useBanner.setState({ message: null });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('local-change steps', () => {
  it('shows a change at once and keeps it when the service accepts', async () => {
    seed(week({ [MON]: { regular: [task(1), task(2)] } }));
    const sent = fakeService(() => ({ status: 200, body: {} }));
    const actions = createBoardActions(shown);
    const done = actions.complete(task(1));
    expect(monday()?.regular[0]?.status).toBe('DONE'); // before any answer
    expect(await done).toBe(true);
    expect(sent).toMatchObject([
      { method: 'POST', path: `/tasks/${uidOf(1)}/complete`, body: undefined },
    ]);
    expect(monday()?.regular[0]?.status).toBe('DONE');
  });

  it('restores the snapshot silently when a check-off is refused', async () => {
    seed(week({ [MON]: { regular: [task(1)] } }));
    fakeService(() => ({ status: 422, body: { message: 'Nope' } }));
    expect(await createBoardActions(shown).complete(task(1))).toBe(false);
    expect(monday()?.regular[0]?.status).toBe('TODO');
    expect(useBanner.getState().message).toBeNull();
  });

  it('rolls back a refused set-important and shows the service sentence for 4 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    seed(week({ [MON]: { regular: [task(1)] } }));
    fakeService(() => ({ status: 409, body: { message: 'All 3 important slots are taken.' } }));
    const pending = createBoardActions(shown).setImportant(task(1), true);
    expect(ids(monday()?.important)).toEqual([1]);
    expect(await pending).toBe(false);
    expect(ids(monday()?.important)).toEqual([]);
    expect(ids(monday()?.regular)).toEqual([1]);
    expect(useBanner.getState().message).toBe('All 3 important slots are taken.');
    vi.advanceTimersByTime(3999);
    expect(useBanner.getState().message).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(useBanner.getState().message).toBeNull();
  });

  it('does not let a read that was under way overwrite the change', async () => {
    seed(week({ [MON]: { regular: [task(1)] } }));
    let answerRead: (w: WeekBoard) => void = () => {};
    const staleRead = new Promise<WeekBoard>((r) => (answerRead = r));
    void queryClient.fetchQuery({ queryKey: shown, queryFn: () => staleRead }).catch(() => {});
    fakeService(() => ({ status: 200, body: {} }));
    await createBoardActions(shown).complete(task(1));
    answerRead(week({ [MON]: { regular: [task(1)] } })); // the old state, answered late
    await new Promise((r) => setTimeout(r, 0));
    expect(monday()?.regular[0]?.status).toBe('DONE');
  });
});

describe('create', () => {
  it('shows new tasks at once under uids made here, and sends only given fields with the uid', async () => {
    seed(week(), [task(50, { day: null })]);
    const sent = fakeService(() => ({ status: 201, body: task(99) }));
    const stale = vi.spyOn(queryClient, 'invalidateQueries');
    const actions = createBoardActions(shown);
    const a = actions.createTask({
      title: 'Call mum',
      day: MON,
      isImportant: false,
      type: 'CALL',
      categoryId: 4,
    });
    const b = actions.createTask({
      title: 'Later',
      day: null,
      isImportant: true,
      type: 'TASK',
      categoryId: null,
    });
    const temp = monday()?.regular[0];
    const inboxNow = queryClient.getQueryData<Task[]>(queryKeys.inbox());
    expect(temp).toMatchObject({
      title: 'Call mum',
      status: 'TODO',
      category: null,
      category_id: 4,
      type: 'CALL',
    });
    expect(inboxNow?.[0]).toMatchObject({ title: 'Later', status: 'INBOX', day: null });
    // No service id yet; each its own uid, which the create carries.
    expect([temp?.id, inboxNow?.[0]?.id]).toEqual([0, 0]);
    expect(temp?.uid).toMatch(UUID);
    expect(inboxNow?.[0]?.uid).toMatch(UUID);
    expect(temp?.uid).not.toBe(inboxNow?.[0]?.uid);
    await Promise.all([a, b]);
    expect(sent.map((r) => r.body)).toEqual([
      {
        uid: temp?.uid,
        title: 'Call mum',
        day: MON,
        is_important: false,
        type: 'CALL',
        category_id: 4,
      },
      { uid: inboxNow?.[0]?.uid, title: 'Later', is_important: true, type: 'TASK' },
    ]);
    expect(stale).toHaveBeenCalledWith({ queryKey: ['week'] });
    expect(stale).toHaveBeenCalledWith({ queryKey: ['inbox'] });
  });

  it('drops the new task again and reports a refusal', async () => {
    seed(week());
    fakeService(() => ({ status: 400, body: 'not json' }));
    await createBoardActions(shown).createTask({
      title: 'x',
      day: MON,
      isImportant: false,
      type: 'TASK',
      categoryId: null,
    });
    expect(monday()?.regular).toEqual([]);
    expect(useBanner.getState().message).toBe('Something went wrong.');
  });
});

describe('move to tomorrow', () => {
  it('changes nothing until the answer, then puts the answer in place', async () => {
    seed(week({ [MON]: { regular: [task(1), task(2)] } }));
    const moved = task(1, { day: '2026-12-15', migrated_count: 1 });
    fakeService(() => ({ status: 200, body: moved }));
    const pending = createBoardActions(shown).moveToTomorrow(task(1));
    expect(ids(monday()?.regular)).toEqual([1, 2]);
    await pending;
    expect(ids(monday()?.regular)).toEqual([2]);
    expect(shownWeek()?.days[3]?.regular).toEqual([moved]);
  });
});

describe('reorder', () => {
  const list = () => [task(1, { position: 0 }), task(2, { position: 1 }), task(3, { position: 2 })];

  it('sends one position change per moved task, all at once', async () => {
    seed(week({ [MON]: { regular: list() } }));
    const sent = fakeService(() => ({ status: 200, body: {} }));
    expect(await createBoardActions(shown).reorder(MON, 'regular', [3, 1, 2].map(uidOf))).toBe(
      true,
    );
    expect(sent.map((r) => [r.path, r.body])).toEqual([
      [`/tasks/${uidOf(3)}`, { position: 0 }],
      [`/tasks/${uidOf(1)}`, { position: 1 }],
      [`/tasks/${uidOf(2)}`, { position: 2 }],
    ]);
    expect(ids(monday()?.regular)).toEqual([3, 1, 2]);
  });

  it('snaps back and reports when any request fails, even without an answer', async () => {
    seed(week({ [MON]: { regular: list() } }));
    fakeService((r) => (r.path === `/tasks/${uidOf(1)}` ? 'no-answer' : { status: 200, body: {} }));
    expect(await createBoardActions(shown).reorder(MON, 'regular', [3, 1, 2].map(uidOf))).toBe(
      false,
    );
    expect(ids(monday()?.regular)).toEqual([1, 2, 3]);
    expect(useBanner.getState().message).toBe('Something went wrong.');
  });
});

describe('field changes from the detail sheet', () => {
  const home = { id: 7, name: 'Home', icon: 'house' };
  it.each([
    [
      'rename',
      (a: Actions, t: Task) => a.renameTask(t, 'Renamed'),
      { title: 'Renamed' },
      { title: 'Renamed' },
    ],
    [
      'estimate',
      (a: Actions, t: Task) => a.setEstimate(t, 15),
      { estimate_min: 15 },
      { estimate_min: 15 },
    ],
    [
      'no estimate',
      (a: Actions, t: Task) => a.setEstimate(t, null),
      { estimate_min: null },
      { estimate_min: null },
    ],
    ['type', (a: Actions, t: Task) => a.setType(t, 'CALL'), { type: 'CALL' }, { type: 'CALL' }],
    [
      'category',
      (a: Actions, t: Task) => a.setCategory(t, home),
      { category_id: 7 },
      { category_id: 7, category: home },
    ],
    [
      'no category',
      (a: Actions, t: Task) => a.setCategory(t, null),
      { category_id: null },
      { category_id: null, category: null },
    ],
  ] as const)(
    '%s: every cached copy changes at once; a failure reads the entries again',
    async (_name, act, body, fields) => {
      const other = weekKey('2026-12-21');
      seed(week({ [MON]: { regular: [task(1), task(2)] } }), [task(1, { day: null })]);
      queryClient.setQueryData(other, week({ '2026-12-21': { regular: [task(1)] } }, '2026-12-19'));
      const sent = fakeService(() => ({ status: 400 }));
      const stale = vi.spyOn(queryClient, 'invalidateQueries');
      const pending = act(createBoardActions(shown), task(1));
      for (const copy of [
        monday()?.regular[0],
        queryClient.getQueryData<Task[]>(queryKeys.inbox())?.[0],
        queryClient.getQueryData<WeekBoard>(other)?.days[2]?.regular[0],
      ]) {
        expect(copy).toMatchObject(fields);
      }
      expect(monday()?.regular[1]).toEqual(task(2)); // the other task is untouched
      expect(await pending).toBe(false);
      // Only the fields: the category's name and icon stay on this device.
      expect(sent.map((r) => [r.method, r.path, r.body])).toEqual([
        ['PATCH', `/tasks/${uidOf(1)}`, body],
      ]);
      expect(stale).toHaveBeenCalledWith({ queryKey: ['week'] });
      expect(stale).toHaveBeenCalledWith({ queryKey: ['inbox'] });
    },
  );
});

describe('requests of the detail sheet that show only once answered', () => {
  it('change nothing at once, mark the board stale on success, and stay silent on a refusal', async () => {
    seed(week({ [MON]: { regular: [task(1)] } }));
    const before = shownWeek();
    const reminder = queryKeys.taskReminder(uidOf(1));
    let ok = true;
    const sent = fakeService(() => (ok ? { status: 200, body: {} } : { status: 400 }));
    const stale = vi.spyOn(queryClient, 'invalidateQueries');
    const actions = createBoardActions(shown);
    const body = { remind_at: '2026-12-16T10:22:00.000Z', repeat: 'NONE' };
    const saving = actions.taskRequest(task(1), 'save_reminder', 'POST', '/reminder', body, [
      reminder,
    ]);
    expect(shownWeek()).toBe(before);
    expect(await saving).toBe(true);
    expect(sent).toMatchObject([{ method: 'POST', path: `/tasks/${uidOf(1)}/reminder`, body }]);
    for (const queryKey of [['week'], ['inbox'], reminder])
      expect(stale).toHaveBeenCalledWith({ queryKey });

    ok = false;
    stale.mockClear();
    expect(await actions.taskRequest(task(1), 'start_work', 'POST', '/start')).toBe(false);
    expect(stale).not.toHaveBeenCalled();
    expect(useBanner.getState().message).toBeNull();
  });
});
