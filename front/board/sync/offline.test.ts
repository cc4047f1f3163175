import { createElement, type ReactNode } from 'react';
import { QueryClientProvider, onlineManager } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import { clearSession, queryClient, queryKeys } from '../../service';
import { createBoardActions } from '../actions';
import { weekKey } from './changes';
import { fakeService, task, uidOf, week, type FakeAnswer, type Sent } from '../fixtures.test-util';
import { LAST_SYNCED_KEY } from './current';
import type { Change } from './kinds';
import type { SyncLayer } from './layer';
import { enqueue, freshLayer, reload } from './testLayer.test-util';
import { readInbox, readWeek } from '../useBoardQueries';
import { useLeftBehind } from '../relief';

type QueuedChange = Change;
let layer: SyncLayer;
const enqueueChange = (change: Change) => enqueue(layer, change);
const pendingChanges = () => layer.queue.pending();
const pendingCount = () => layer.queue.count();
const refusedChanges = () => layer.queue.refused();
const dismissRefused = (id: number) => layer.queue.dismissRefused(id);
const replayQueue = () => layer.replay();
const storeBoardCopy = (name: string, answer: unknown) => layer.storeCopy(name, answer);

const MON = '2026-12-14';
const shown = weekKey(null);

function signIn(id: number) {
  localStorage.setItem('user_token', `token-${id}`);
  localStorage.setItem('user_info', JSON.stringify({ id, name: `User ${id}` }));
}

/** Answers each request by its path; unknown paths succeed with an empty object. */
function service(routes: Record<string, FakeAnswer | (() => FakeAnswer)>) {
  return fakeService((req: Sent) => {
    const route = routes[`${req.method} ${req.path}`];
    if (route === undefined) return { status: 200, body: {} };
    return typeof route === 'function' ? route() : route;
  });
}

/** A task captured here: `N` is its number, its uid made as the device makes one. */
const NEW = (n: number) => `5e0c1d2a-7b3f-4e88-9c41-${String(n).padStart(12, '0')}`;
const create = (n: number, title = `New ${n}`): QueuedChange => ({
  kind: 'create',
  payload: { uid: NEW(n), title, day: MON, is_important: false, type: 'TASK' },
});
const createBody = (n: number, title = `New ${n}`) => ({
  uid: NEW(n),
  title,
  day: MON,
  is_important: false,
  type: 'TASK',
});
/** A change of task `ref`: a number is a task the service already has (by the fixtures' uid). */
const on = (kind: QueuedChange['kind'], ref: number | string, payload = {}): QueuedChange =>
  ({ kind, task: typeof ref === 'number' ? uidOf(ref) : ref, payload }) as QueuedChange;
const at = (ref: number | string, sub = '') =>
  `/tasks/${typeof ref === 'number' ? uidOf(ref) : ref}${sub}`;

beforeEach(() => {
  layer = freshLayer();
  localStorage.clear();
  queryClient.clear();
  onlineManager.setOnline(true);
  signIn(1);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('replay', () => {
  it('sends records in queue order, each with its own Idempotency-Key, a new task named by its uid', async () => {
    await enqueueChange(create(1));
    await enqueueChange(on('complete', NEW(1)));
    await enqueueChange(on('update_note', 5, { note: 'call back' }));
    const keys = (await pendingChanges()).map((r) => r.client_op_id);
    const sent = service({ 'POST /tasks': { status: 201, body: task(42, { uid: NEW(1) }) } });

    await replayQueue();

    expect(sent.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/tasks', createBody(1)],
      ['POST', at(NEW(1), '/complete'), undefined],
      ['PATCH', at(5), { note: 'call back' }],
    ]);
    expect(sent.map((r) => r.idempotencyKey)).toEqual(keys);
    expect(new Set(keys).size).toBe(3);
    expect(await pendingCount()).toBe(0);
    expect(Number(localStorage.getItem(LAST_SYNCED_KEY))).toBeGreaterThan(0);
  });

  it('reaches a new task after an interrupted replay and a reload', async () => {
    await enqueueChange(create(1));
    await enqueueChange(on('complete', NEW(1)));
    let answer: FakeAnswer = 'no-answer';
    const sent = service({
      'POST /tasks': { status: 201, body: task(42, { uid: NEW(1) }) },
      [`POST ${at(NEW(1), '/complete')}`]: () => answer,
    });
    await replayQueue();
    expect(await pendingCount()).toBe(1);
    expect(localStorage.getItem(LAST_SYNCED_KEY)).toBeNull();

    layer = await reload(layer); // nothing in memory survives
    answer = { status: 200, body: {} };
    await replayQueue();

    const complete = at(NEW(1), '/complete');
    expect(sent.map((r) => r.path)).toEqual(['/tasks', complete, complete]);
    // The retry is the same operation as the attempt that got no answer.
    expect(sent[2]!.idempotencyKey).toBe(sent[1]!.idempotencyKey);
    expect(await pendingCount()).toBe(0);
  });

  it.each<[string, FakeAnswer, number, boolean]>([
    // The task is gone, which is what the delete wanted.
    ['a 404 to a delete counts as success', { status: 404 }, 0, true],
    ['a 400 drops the record', { status: 400, body: { message: 'Bad' } }, 0, true],
    ['a 422 drops the record', { status: 422 }, 0, true],
    ['no answer keeps it and all after it', 'no-answer', 2, false],
    ['a 401 keeps it for its owner', { status: 401 }, 2, false],
  ])('%s', async (_name, answer, left, nextSent) => {
    await enqueueChange(on('delete', 3));
    await enqueueChange(on('complete', 4));
    const sent = service({ [`DELETE ${at(3)}`]: answer });
    await replayQueue();
    expect(await pendingCount()).toBe(left);
    expect(sent.some((r) => r.path === at(4, '/complete'))).toBe(nextSent);
  });

  it('never sends another user’s records, and counts only the signed-in user’s', async () => {
    await enqueueChange(on('complete', 10));
    signIn(2);
    await enqueueChange(on('complete', 20));
    expect(await pendingCount()).toBe(1);

    const sent = service({});
    await replayQueue();
    expect(sent.map((r) => r.path)).toEqual([at(20, '/complete')]);

    signIn(1);
    expect(await pendingCount()).toBe(1);
    await replayQueue();
    expect(sent.map((r) => r.path)).toEqual([at(20, '/complete'), at(10, '/complete')]);
  });

  it('does nothing while the system reports no connection', async () => {
    await enqueueChange(on('complete', 4));
    const sent = service({});
    layer = await reload(layer, { online: () => false });
    await replayQueue();
    expect(sent).toEqual([]);
    expect(await pendingCount()).toBe(1);
  });
});

describe('answers that may differ next time', () => {
  it.each([500, 502, 503, 504, 408, 429])(
    'a %i keeps the record and all after it, and the next replay sends it again',
    async (status) => {
      await enqueueChange(create(1, 'Call mum'));
      await enqueueChange(on('complete', NEW(1)));
      let answers: FakeAnswer[] = [{ status, body: { message: 'Busy' } }];
      const sent = service({
        'POST /tasks': () => answers.shift() ?? { status: 201, body: task(42, { uid: NEW(1) }) },
      });
      await replayQueue();
      expect(await pendingCount()).toBe(2);
      expect(await refusedChanges()).toEqual([]);

      await replayQueue();
      expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([
        'POST /tasks',
        'POST /tasks',
        `POST ${at(NEW(1), '/complete')}`,
      ]);
      expect(sent[1]!.idempotencyKey).toBe(sent[0]!.idempotencyKey);
      expect(await pendingCount()).toBe(0);
      answers = [];
    },
  );

  it('a 409 saying the same Idempotency-Key is still running keeps the record for a retry', async () => {
    await enqueueChange(create(1, 'Call mum'));
    let answers: FakeAnswer[] = [
      {
        status: 409,
        body: {
          message: 'A request with this Idempotency-Key is still running. Try again shortly.',
        },
        headers: { 'Retry-After': '1' },
      },
    ];
    const sent = service({
      'POST /tasks': () => answers.shift() ?? { status: 201, body: task(42) },
    });
    await replayQueue();
    expect(await pendingCount()).toBe(1);
    expect(await refusedChanges()).toEqual([]);

    await replayQueue();
    expect(sent.map((r) => r.idempotencyKey)).toEqual([
      sent[0]!.idempotencyKey,
      sent[0]!.idempotencyKey,
    ]);
    expect(await pendingCount()).toBe(0);
    answers = [];
  });

  it('tries again by itself: after Retry-After when given, else after 1, 2, 4 … s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      await enqueueChange(on('complete', 4));
      const answers: FakeAnswer[] = [
        { status: 503, body: { message: 'The board is busy' }, headers: { 'Retry-After': '3' } },
        { status: 500 },
        'no-answer',
      ];
      const sent = service({
        [`POST ${at(4, '/complete')}`]: () => answers.shift() ?? { status: 200 },
      });
      const tries = () => sent.length;
      // Lets the database's work run without moving the faked clock (vi.waitFor would).
      const settled = async (done: () => boolean | Promise<boolean>) => {
        for (let i = 0; i < 200 && !(await done()); i++) await new Promise((r) => setImmediate(r));
        expect(await done()).toBe(true);
      };
      await replayQueue();
      expect(tries()).toBe(1);
      await vi.advanceTimersByTimeAsync(2900);
      expect(tries()).toBe(1);
      await vi.advanceTimersByTimeAsync(100); // Retry-After: 3
      await settled(() => tries() === 2);
      await vi.advanceTimersByTimeAsync(1000); // a 500 without Retry-After: 1 s … then 2 s
      await settled(() => tries() === 3);
      await vi.advanceTimersByTimeAsync(1900);
      expect(tries()).toBe(3);
      await vi.advanceTimersByTimeAsync(100);
      await settled(() => tries() === 4);
      await settled(async () => (await pendingCount()) === 0);
      await vi.advanceTimersByTimeAsync(120_000);
      expect(tries()).toBe(4);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('refused changes', () => {
  it('are dropped from the queue but listed with the title and the service’s message, also after a reload, for their owner only, until dismissed', async () => {
    await enqueueChange(create(1, 'Call mum'));
    // Told by its create's entry alone.
    await enqueueChange({ ...on('complete', NEW(1)), title: 'Call mum' });
    await enqueueChange({ ...on('update_note', 5, { note: 'x' }), title: 'Call the bank' });
    // Only a delete may take a 404 for done: a check-off of a task gone is not saved.
    await enqueueChange({ ...on('complete', 6), title: 'Water plants' });
    await enqueueChange(on('complete', 7));
    service({
      'POST /tasks': { status: 400, body: { message: 'The title is too long.' } },
      [`PATCH ${at(5)}`]: { status: 409, body: { message: 'This task was changed elsewhere.' } },
      [`POST ${at(6, '/complete')}`]: { status: 404, body: { message: 'No such task.' } },
      [`POST ${at(NEW(1), '/complete')}`]: { status: 404, body: { message: 'No such task.' } },
    });
    await replayQueue();
    expect(await pendingCount()).toBe(0);

    layer = await reload(layer);
    const listed = await refusedChanges();
    expect(listed.map((r) => r.text)).toEqual([
      'Not saved: Call mum — The title is too long.',
      'Not saved: Call the bank — This task was changed elsewhere.',
      'Not saved: Water plants — No such task.',
    ]);
    signIn(2);
    expect(await refusedChanges()).toEqual([]);
    signIn(1);
    await dismissRefused(listed[0]!.id);
    expect((await refusedChanges()).map((r) => r.text)).toEqual([
      'Not saved: Call the bank — This task was changed elsewhere.',
      'Not saved: Water plants — No such task.',
    ]);
  });
});

describe('queueing from the board', () => {
  const milk = {
    title: 'Milk',
    day: MON,
    isImportant: false,
    type: 'TASK',
    categoryId: null,
  } as const;
  const seed = () => {
    queryClient.setQueryData(shown, week({ [MON]: { regular: [task(1)] } }));
    queryClient.setQueryData(queryKeys.inbox(), []);
  };

  it('keeps an unanswered change under the Idempotency-Key its attempt carried', async () => {
    seed();
    const sent = service({ [`POST ${at(1, '/complete')}`]: 'no-answer' });
    expect(await createBoardActions(shown).complete(task(1))).toBe(true);
    const [record] = await pendingChanges();
    expect(record).toMatchObject({ type: 'complete', task: uidOf(1), user_id: 1 });
    expect(record!.client_op_id).toBe(sent[0]!.idempotencyKey);
    // The change stays on the board.
    expect(
      queryClient.getQueryData<ReturnType<typeof week>>(shown)?.days[2]?.regular[0]?.status,
    ).toBe('DONE');
  });

  it.each([500, 503, 429])(
    'keeps a change answered %i like an unanswered one, and shows it done',
    async (status) => {
      seed();
      const sent = service({ [`POST ${at(1, '/complete')}`]: { status } });
      expect(await createBoardActions(shown).complete(task(1))).toBe(true);
      const [record] = await pendingChanges();
      expect(record).toMatchObject({ type: 'complete', task: uidOf(1), title: 'Task 1' });
      expect(record!.client_op_id).toBe(sent[0]!.idempotencyKey);
      expect(
        queryClient.getQueryData<ReturnType<typeof week>>(shown)?.days[2]?.regular[0]?.status,
      ).toBe('DONE');
    },
  );

  it('while the system says offline, stores changes at once without sending', async () => {
    seed();
    const sent = service({});
    onlineManager.setOnline(false);
    const actions = createBoardActions(shown);
    await actions.createTask(milk);
    await actions.complete(task(1));
    expect(sent).toEqual([]);
    expect((await pendingChanges()).map((r) => r.type)).toEqual(['create', 'complete']);
  });

  it('keeps an unanswered fresh start as one record, shown in the inbox, replayed as one request', async () => {
    seed();
    const left = [task(3, { day: '2026-12-10' }), task(4, { day: '2026-12-11' })];
    const sent = service({ 'POST /tasks/fresh-start': 'no-answer' });
    expect(await createBoardActions(shown).freshStart(left, 'inbox')).toBe(true);
    const records = await pendingChanges();
    expect(records).toEqual([
      expect.objectContaining({
        type: 'fresh_start',
        // Should the service refuse it later, the sync pop-up names what was not saved.
        title: '2 tasks from earlier days',
        payload: { task_ids: [3, 4], mode: 'inbox' },
        client_op_id: sent[0]!.idempotencyKey,
      }),
    ]);
    const inbox = queryClient.getQueryData<{ id: number }[]>(queryKeys.inbox()) ?? [];
    expect(inbox.map((t) => t.id).sort()).toEqual([3, 4]);

    const replayed = service({ 'POST /tasks/fresh-start': { status: 200, body: [] } });
    await replayQueue();
    expect(replayed.map((r) => [`${r.method} ${r.path}`, r.body, r.idempotencyKey])).toEqual([
      ['POST /tasks/fresh-start', { task_ids: [3, 4], mode: 'inbox' }, sent[0]!.idempotencyKey],
    ]);
    expect(await pendingCount()).toBe(0);
  });

  it('sends the sheet’s edits of a task captured offline under its uid, and shows them meanwhile, also after a reload', async () => {
    seed();
    const sent = service({
      'POST /tasks': { status: 201, body: task(42) },
      'GET /tasks/week': 'no-answer',
      'GET /tasks/inbox': 'no-answer',
    });
    onlineManager.setOnline(false);
    const actions = createBoardActions(shown);
    await actions.createTask(milk);
    const made = queryClient.getQueryData<ReturnType<typeof week>>(shown)!.days[2]!.regular[1]!;
    const home = { id: 7, name: 'Home', icon: 'house' };
    const edits = [
      actions.renameTask(made, 'Oat milk'),
      actions.setEstimate(made, 15),
      actions.setCategory(made, home),
      actions.taskRequest(made, 'add_step', 'POST', '/steps', { title: 'Find a shop' }),
    ];
    expect(await Promise.all(edits)).toEqual([true, true, true, true]);
    expect(sent).toEqual([]);

    // A reload before the service is back: the stored copy with the edits laid over it, the
    // category with its name and icon.
    await storeBoardCopy('week:current', week({ [MON]: { regular: [task(1)] } }));
    layer = await reload(layer);
    const monday = (await readWeek(null)).days[2]!.regular;
    expect(monday.map((t) => [t.uid, t.title, t.estimate_min, t.category])).toEqual([
      [uidOf(1), 'Task 1', null, null],
      [made.uid, 'Oat milk', 15, home],
    ]);

    onlineManager.setOnline(true);
    await replayQueue();
    expect(sent.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body])).toEqual([
      [
        'POST',
        '/tasks',
        { uid: made.uid, title: 'Milk', day: MON, is_important: false, type: 'TASK' },
      ],
      ['PATCH', at(made.uid), { title: 'Oat milk' }],
      ['PATCH', at(made.uid), { estimate_min: 15 }],
      ['PATCH', at(made.uid), { category_id: 7 }],
      ['POST', at(made.uid, '/steps'), { title: 'Find a shop' }],
    ]);
    expect(new Set(sent.map((r) => r.idempotencyKey)).size).toBe(sent.length);
    expect(await pendingCount()).toBe(0);
  });

  it('queues a change of a task whose create is on its way behind it, and sends it once answered', async () => {
    seed();
    let answerCreate: () => void = () => {};
    const created = new Promise<void>((r) => (answerCreate = r));
    const sent: string[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const path = new URL(url).pathname.replace(/^\/api/, '');
      sent.push(`${init.method} ${path}`);
      if (path === '/tasks') await created;
      return new Response(JSON.stringify(task(42)), { status: 200 });
    });
    const actions = createBoardActions(shown);
    const creating = actions.createTask(milk);
    const made = queryClient.getQueryData<ReturnType<typeof week>>(shown)!.days[2]!.regular[1]!;
    expect(await actions.complete(made)).toBe(true);
    expect(sent).toEqual(['POST /tasks']); // the check-off waits behind the create
    expect(await pendingCount()).toBe(1);

    answerCreate();
    await creating;
    await vi.waitFor(async () => expect(await pendingCount()).toBe(0));
    expect(sent).toEqual(['POST /tasks', `POST ${at(made.uid, '/complete')}`]);
  });

  // The delete names the task by its uid like any change: it follows the create, whether that
  // never went out or went out without an answer (a repeat is answered under its first key).
  it.each([
    { name: 'never sent', offline: true },
    { name: 'sent without an answer', offline: false },
  ])(
    'a task deleted while its create, $name, waits is created and deleted',
    async ({ offline }) => {
      seed();
      const sent = service({ 'POST /tasks': 'no-answer' });
      onlineManager.setOnline(!offline);
      const actions = createBoardActions(shown);
      await actions.createTask(milk);
      const made = queryClient.getQueryData<ReturnType<typeof week>>(shown)!.days[2]!.regular[1]!;
      await actions.complete(made);
      await enqueueChange(on('update_note', 1, { note: 'kept' }));
      expect(sent.length > 0).toBe(!offline);
      expect(sent.every((r) => r.path === '/tasks')).toBe(true); // no complete went out

      expect(await actions.deleteTask(made)).toBe(true);
      expect(queryClient.getQueryData<ReturnType<typeof week>>(shown)!.days[2]!.regular).toEqual([
        task(1),
      ]);
      onlineManager.setOnline(true);
      const replayed = service({
        'POST /tasks': { status: 201, body: task(42, { uid: made.uid }) },
      });
      await replayQueue();
      expect(replayed.map((r) => `${r.method} ${r.path}`)).toEqual([
        'POST /tasks',
        `POST ${at(made.uid, '/complete')}`,
        `PATCH ${at(1)}`,
        `DELETE ${at(made.uid)}`,
      ]);
      // The same operation as the attempt whose answer was lost.
      if (!offline) expect(replayed[0]!.idempotencyKey).toBe(sent[0]!.idempotencyKey);
      expect(await pendingCount()).toBe(0);
    },
  );
});

describe('reads while a create waits', () => {
  it('recognise its task by the uid: shown once, with the changes waiting for it', async () => {
    await enqueueChange(create(1, 'Captured'));
    await enqueueChange(on('complete', NEW(1)));
    // The service made the task, but its answer was lost: the read already holds it.
    const made = task(42, { uid: NEW(1), title: 'Captured' });
    service({
      'GET /tasks/week': { status: 200, body: week({ [MON]: { regular: [task(1), made] } }) },
      'POST /tasks': 'no-answer',
    });
    const monday = (await readWeek(null)).days[2]!.regular;
    await layer.replayer.settled();
    expect(monday.map((t) => [t.id, t.title, t.status])).toEqual([
      [1, 'Task 1', 'TODO'],
      [42, 'Captured', 'DONE'],
    ]);
  });
});

describe('the left-behind list', () => {
  it('leaves out what a waiting fresh start moves, also in a later read', async () => {
    const left = [task(3, { day: '2026-12-10' }), task(4, { day: '2026-12-11' })];
    service({
      'POST /tasks/fresh-start': { status: 503, body: { message: 'Busy.' } },
      'GET /tasks/left-behind': { status: 200, body: left },
    });
    expect(await createBoardActions(shown).freshStart([left[0]!], 'spread')).toBe(true);
    expect(await pendingCount()).toBe(1);
    queryClient.clear(); // only the read's answer counts
    const wrapper = ({ children }: { children: ReactNode }) =>
      createElement(QueryClientProvider, { client: queryClient }, children);
    const { result } = renderHook(() => useLeftBehind(true), { wrapper });
    await waitFor(() => expect(result.current.map((t) => t.id)).toEqual([4]));
  });
});

describe('reads when the service cannot be reached', () => {
  it('show the stored copy with the queued changes laid over it, and only the user’s own', async () => {
    await storeBoardCopy('week:current', week({ [MON]: { regular: [task(1), task(2)] } }));
    await storeBoardCopy('inbox', [task(7, { day: null, status: 'INBOX' })]);
    await enqueueChange(create(1, 'Captured offline'));
    await enqueueChange(on('complete', 1));
    await enqueueChange(on('delete', 7));
    service({ 'GET /tasks/week': 'no-answer', 'GET /tasks/inbox': 'no-answer' });

    const shownWeek = await readWeek(null);
    const monday = shownWeek.days[2]!.regular;
    expect(monday.map((t) => [t.id, t.uid, t.title, t.status])).toEqual([
      [1, uidOf(1), 'Task 1', 'DONE'],
      [2, uidOf(2), 'Task 2', 'TODO'],
      [0, NEW(1), 'Captured offline', 'TODO'],
    ]);
    expect(await readInbox()).toEqual([]);

    signIn(2);
    await expect(readWeek(null)).rejects.toMatchObject({ noResponse: true });
  });

  it('show a task a waiting change moved into the inbox there, also after a reload', async () => {
    const stuck = task(2, { migrated_count: 3 });
    queryClient.setQueryData(shown, week({ [MON]: { regular: [task(1), stuck] } }));
    queryClient.setQueryData(queryKeys.inbox(), []);
    service({ [`POST ${at(2, '/rescue')}`]: 'no-answer', 'POST /tasks/fresh-start': 'no-answer' });
    const actions = createBoardActions(shown);
    await actions.rescue(stuck, { choice: 'parked' });
    await actions.freshStart([task(3, { day: '2026-12-10' })], 'inbox');
    await storeBoardCopy('week:current', week({ [MON]: { regular: [task(1), stuck] } }));
    await storeBoardCopy('inbox', []);
    layer = await reload(layer);
    service({ 'GET /tasks/week': 'no-answer', 'GET /tasks/inbox': 'no-answer' });

    expect((await readWeek(null)).days[2]!.regular.map((t) => t.id)).toEqual([1]);
    expect((await readInbox()).map((t) => [t.id, t.day, t.status])).toEqual([
      [3, null, 'INBOX'],
      [2, null, 'INBOX'],
    ]);
  });

  it('are forgotten when the session ends', async () => {
    await storeBoardCopy('inbox', [task(7)]);
    clearSession();
    signIn(1);
    service({ 'GET /tasks/inbox': 'no-answer' });
    await vi.waitFor(async () => {
      await expect(readInbox()).rejects.toMatchObject({ noResponse: true });
    });
  });
});
