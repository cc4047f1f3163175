import { onlineManager } from '@tanstack/react-query';
import { clearSession, queryClient, queryKeys } from '../../service';
import { createBoardActions } from '../actions';
import { weekKey } from './changes';
import { fakeService, task, week, type FakeAnswer, type Sent } from '../fixtures.test-util';
import { LAST_SYNCED_KEY } from './current';
import type { Change } from './kinds';
import type { SyncLayer } from './layer';
import { enqueue, freshLayer, reload } from './testLayer.test-util';
import { readInbox, readWeek } from '../useBoardQueries';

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

const create = (temp: number, title = `New ${temp}`): QueuedChange => ({
  kind: 'create',
  payload: { title, day: MON, is_important: false, type: 'TASK', temp_id: temp },
});
const on = (kind: QueuedChange['kind'], taskId: number, payload = {}): QueuedChange => ({
  kind,
  taskId,
  payload,
});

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
  it('sends records in queue order, each with its own Idempotency-Key, mapping temporary ids', async () => {
    await enqueueChange(create(-1));
    await enqueueChange(on('complete', -1));
    await enqueueChange(on('update_note', 5, { note: 'call back' }));
    const keys = (await pendingChanges()).map((r) => r.client_op_id);
    const sent = service({ 'POST /tasks': { status: 201, body: task(42) } });

    await replayQueue();

    expect(sent.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/tasks', { title: 'New -1', day: MON, is_important: false, type: 'TASK' }],
      ['POST', '/tasks/42/complete', undefined],
      ['PATCH', '/tasks/5', { note: 'call back' }],
    ]);
    expect(sent.map((r) => r.idempotencyKey)).toEqual(keys);
    expect(new Set(keys).size).toBe(3);
    expect(await pendingCount()).toBe(0);
    expect(Number(localStorage.getItem(LAST_SYNCED_KEY))).toBeGreaterThan(0);
  });

  it('reaches a new task after an interrupted replay and a reload', async () => {
    await enqueueChange(create(-1));
    await enqueueChange(on('complete', -1));
    let answer: FakeAnswer = 'no-answer';
    const sent = service({
      'POST /tasks': { status: 201, body: task(42) },
      'POST /tasks/42/complete': () => answer,
    });
    await replayQueue();
    expect(await pendingCount()).toBe(1);
    expect(localStorage.getItem(LAST_SYNCED_KEY)).toBeNull();

    layer = await reload(layer); // nothing in memory survives
    answer = { status: 200, body: {} };
    await replayQueue();

    expect(sent.map((r) => r.path)).toEqual(['/tasks', '/tasks/42/complete', '/tasks/42/complete']);
    // The retry is the same operation as the attempt that got no answer.
    expect(sent[2]!.idempotencyKey).toBe(sent[1]!.idempotencyKey);
    expect(await pendingCount()).toBe(0);
  });

  it.each<[string, FakeAnswer, number, boolean]>([
    ['a 404 to a delete counts as success', { status: 404 }, 0, true],
    ['a 400 drops the record', { status: 400, body: { message: 'Bad' } }, 0, true],
    ['a 422 drops the record', { status: 422 }, 0, true],
    ['no answer keeps it and all after it', 'no-answer', 2, false],
    ['a 401 keeps it for its owner', { status: 401 }, 2, false],
  ])('%s', async (_name, answer, left, nextSent) => {
    await enqueueChange(on('delete', 3));
    await enqueueChange(on('complete', 4));
    const sent = service({ 'DELETE /tasks/3': answer });
    await replayQueue();
    expect(await pendingCount()).toBe(left);
    expect(sent.some((r) => r.path === '/tasks/4/complete')).toBe(nextSent);
  });

  it('never sends another user’s records, and counts only the signed-in user’s', async () => {
    await enqueueChange(on('complete', 10));
    signIn(2);
    await enqueueChange(on('complete', 20));
    expect(await pendingCount()).toBe(1);

    const sent = service({});
    await replayQueue();
    expect(sent.map((r) => r.path)).toEqual(['/tasks/20/complete']);

    signIn(1);
    expect(await pendingCount()).toBe(1);
    await replayQueue();
    expect(sent.map((r) => r.path)).toEqual(['/tasks/20/complete', '/tasks/10/complete']);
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
      await enqueueChange(create(-1, 'Call mum'));
      await enqueueChange(on('complete', -1));
      let answers: FakeAnswer[] = [{ status, body: { message: 'Busy' } }];
      const sent = service({
        'POST /tasks': () => answers.shift() ?? { status: 201, body: task(42) },
      });
      await replayQueue();
      expect(await pendingCount()).toBe(2);
      expect(await refusedChanges()).toEqual([]);

      await replayQueue();
      expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([
        'POST /tasks',
        'POST /tasks',
        'POST /tasks/42/complete',
      ]);
      expect(sent[1]!.idempotencyKey).toBe(sent[0]!.idempotencyKey);
      expect(await pendingCount()).toBe(0);
      answers = [];
    },
  );

  it('a 409 saying the same Idempotency-Key is still running keeps the record for a retry', async () => {
    await enqueueChange(create(-1, 'Call mum'));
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
      const sent = service({ 'POST /tasks/4/complete': () => answers.shift() ?? { status: 200 } });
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
    await enqueueChange(create(-1, 'Call mum'));
    await enqueueChange({ ...on('update_note', 5, { note: 'x' }), title: 'Water plants' });
    await enqueueChange(on('complete', 6));
    service({
      'POST /tasks': { status: 400, body: { message: 'The title is too long.' } },
      'PATCH /tasks/5': { status: 409, body: { message: 'This task was changed elsewhere.' } },
    });
    await replayQueue();
    expect(await pendingCount()).toBe(0);

    layer = await reload(layer);
    const listed = await refusedChanges();
    expect(listed.map((r) => r.text)).toEqual([
      'Not saved: Call mum — The title is too long.',
      'Not saved: Water plants — This task was changed elsewhere.',
    ]);
    signIn(2);
    expect(await refusedChanges()).toEqual([]);
    signIn(1);
    await dismissRefused(listed[0]!.id);
    expect((await refusedChanges()).map((r) => r.text)).toEqual([
      'Not saved: Water plants — This task was changed elsewhere.',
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
    const sent = service({ 'POST /tasks/1/complete': 'no-answer' });
    expect(await createBoardActions(shown).complete(task(1))).toBe(true);
    const [record] = await pendingChanges();
    expect(record).toMatchObject({ type: 'complete', task_id: 1, user_id: 1 });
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
      const sent = service({ 'POST /tasks/1/complete': { status } });
      expect(await createBoardActions(shown).complete(task(1))).toBe(true);
      const [record] = await pendingChanges();
      expect(record).toMatchObject({ type: 'complete', task_id: 1, title: 'Task 1' });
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

  it('sends the sheet’s edits of a task captured offline to its real id once it is made, and shows them meanwhile', async () => {
    seed();
    const sent = service({
      'POST /tasks': { status: 201, body: task(42) },
      'GET /tasks/week': 'no-answer',
      'GET /tasks/inbox': 'no-answer',
    });
    onlineManager.setOnline(false);
    const actions = createBoardActions(shown);
    await actions.createTask(milk);
    const temp = queryClient.getQueryData<ReturnType<typeof week>>(shown)!.days[2]!.regular[1]!;
    const renamed = actions.renameTask(temp, 'Oat milk');
    const estimated = actions.setEstimate(temp, 15);
    const stepped = actions.taskRequest(temp, 'add_step', 'POST', '/steps', {
      title: 'Find a shop',
    });
    expect(await Promise.all([renamed, estimated, stepped])).toEqual([true, true, true]);
    expect(sent).toEqual([]);

    // A reload before the service is back: the stored copy with the edits laid over it.
    await storeBoardCopy('week:current', week({ [MON]: { regular: [task(1)] } }));
    const monday = (await readWeek(null)).days[2]!.regular;
    expect(monday.map((t) => [t.id, t.title, t.estimate_min])).toEqual([
      [1, 'Task 1', null],
      [temp.id, 'Oat milk', 15],
    ]);

    onlineManager.setOnline(true);
    await replayQueue();
    expect(sent.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/tasks', { title: 'Milk', day: MON, is_important: false, type: 'TASK' }],
      ['PATCH', '/tasks/42', { title: 'Oat milk' }],
      ['PATCH', '/tasks/42', { estimate_min: 15 }],
      ['POST', '/tasks/42/steps', { title: 'Find a shop' }],
    ]);
    expect(new Set(sent.map((r) => r.idempotencyKey)).size).toBe(sent.length);
    expect(await pendingCount()).toBe(0);
  });

  // A create that never went out is withdrawn; one that went out without an answer may have
  // made the task, so the delete follows it and reaches the id the replay brings back.
  it.each([
    { name: 'never sent, is withdrawn with its changes', offline: true },
    { name: 'sent without an answer, is followed by a delete', offline: false },
  ])('a task only here whose create was $name', async ({ offline }) => {
    seed();
    const sent = service({ 'POST /tasks': 'no-answer' });
    onlineManager.setOnline(!offline);
    const actions = createBoardActions(shown);
    await actions.createTask(milk);
    const temp = queryClient.getQueryData<ReturnType<typeof week>>(shown)!.days[2]!.regular[1]!;
    expect(temp.id).toBeLessThan(0);
    await actions.complete(temp);
    await enqueueChange(on('update_note', 1, { note: 'kept' }));
    expect(sent.map((r) => r.path)).toEqual(offline ? [] : ['/tasks']); // no complete went out

    expect(await actions.deleteTask(temp)).toBe(true);
    expect(queryClient.getQueryData<ReturnType<typeof week>>(shown)!.days[2]!.regular).toEqual([
      task(1),
    ]);
    const left = (await pendingChanges()).map((r) => [r.type, r.task_id]);
    if (offline) {
      expect(left).toEqual([['update_note', 1]]);
      return;
    }
    expect(left).toEqual([
      ['create', undefined],
      ['complete', temp.id],
      ['update_note', 1],
      ['delete', temp.id],
    ]);
    const replayed = service({ 'POST /tasks': { status: 201, body: task(42) } });
    await replayQueue();
    expect(replayed.map((r) => `${r.method} ${r.path}`)).toEqual([
      'POST /tasks',
      'POST /tasks/42/complete',
      'PATCH /tasks/1',
      'DELETE /tasks/42',
    ]);
    // The same operation as the attempt whose answer was lost.
    expect(replayed[0]!.idempotencyKey).toBe(sent[0]!.idempotencyKey);
    expect(await pendingCount()).toBe(0);
  });
});

describe('reads when the service cannot be reached', () => {
  it('show the stored copy with the queued changes laid over it, and only the user’s own', async () => {
    await storeBoardCopy('week:current', week({ [MON]: { regular: [task(1), task(2)] } }));
    await storeBoardCopy('inbox', [task(7, { day: null, status: 'INBOX' })]);
    await enqueueChange(create(-1, 'Captured offline'));
    await enqueueChange(on('complete', 1));
    await enqueueChange(on('delete', 7));
    service({ 'GET /tasks/week': 'no-answer', 'GET /tasks/inbox': 'no-answer' });

    const shownWeek = await readWeek(null);
    const monday = shownWeek.days[2]!.regular;
    expect(monday.map((t) => [t.id, t.title, t.status])).toEqual([
      [1, 'Task 1', 'DONE'],
      [2, 'Task 2', 'TODO'],
      [-1, 'Captured offline', 'TODO'],
    ]);
    expect(await readInbox()).toEqual([]);

    signIn(2);
    await expect(readWeek(null)).rejects.toMatchObject({ noResponse: true });
  });

  it('show a task a waiting change moved into the inbox there, also after a reload', async () => {
    const stuck = task(2, { migrated_count: 3 });
    queryClient.setQueryData(shown, week({ [MON]: { regular: [task(1), stuck] } }));
    queryClient.setQueryData(queryKeys.inbox(), []);
    service({ 'POST /tasks/2/rescue': 'no-answer', 'POST /tasks/fresh-start': 'no-answer' });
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
