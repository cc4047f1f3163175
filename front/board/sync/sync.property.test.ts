// The whole data layer against a small fake service: random sequences of changes, with
// answers lost (before or after the service acted), 5xx, 429, refusals, going offline, reads
// and reloads at random points, must end with the service holding exactly what applying each
// accepted change once gives, with nothing lost or doubled; every read in between shows each
// task once, as the changes made so far leave it (a check-off never shows open while it
// waits); the view laid over the service's answer while changes still wait must already show
// the end; every refused queued change is listed once. A failing sequence that fast-check
// shrinks is kept below as a plain case.
import fc from 'fast-check';
import { onlineManager } from '@tanstack/react-query';
import { queryClient, queryKeys } from '../../service';
import { createBoardActions } from '../actions';
import {
  fakeService,
  task as taskOf,
  week,
  type FakeAnswer,
  type Sent,
} from '../fixtures.test-util';
import type { Task, WeekBoard } from '../types';
import { readInbox, readWeek } from '../useBoardQueries';
import { weekKey } from './changes';
import type { SyncLayer } from './layer';
import { MemorySyncStorage } from './storage';
import { freshLayer, reload } from './testLayer.test-util';

const MON = '2026-12-14';
const shown = weekKey(null);
const neverFires = { setTimeout: () => 0, clearTimeout: () => undefined };

type Fault = 'ok' | 'lost' | 'lostAfter' | '500' | '503' | '429';

type Step =
  | { op: 'create'; inbox: boolean; refused: boolean }
  | { op: 'rename'; pick: number; refused: boolean }
  | { op: 'note'; pick: number; refused: boolean }
  | { op: 'estimate'; pick: number; minutes: number }
  | { op: 'important'; pick: number }
  | { op: 'toggleDone'; pick: number }
  | { op: 'delete'; pick: number }
  | { op: 'offline' }
  | { op: 'online' }
  | { op: 'replay' }
  | { op: 'read' }
  | { op: 'reload' };

/** What a task holds, compared without ids (a task captured here has none until read back). */
interface Fields {
  title: string;
  note: string | null;
  day: string | null;
  is_important: boolean;
  estimate_min: number | null;
  status: string;
}

const fieldsOf = (t: Task): Fields => ({
  title: t.title,
  note: t.note,
  day: t.day,
  is_important: t.is_important,
  estimate_min: t.estimate_min,
  status: t.status,
});
const sorted = (list: Fields[]) =>
  list.map((f) => JSON.stringify(f)).sort((a, b) => (a < b ? -1 : 1));

/** The service: tasks, the answers kept under Idempotency-Keys, and what it applied. */
function makeService(faults: Fault[]) {
  const tasks = new Map<number, Task & { origin: string }>();
  const kept = new Map<string, { fingerprint: string; answer: FakeAnswer }>();
  // The Idempotency-Key of every write that took effect.
  const applied: string[] = [];
  let nextId = 100;
  let faulty = true;
  let busy = false;
  let f = 0;

  const byRef = (ref: string) =>
    [...tasks.values()].find((t) => t.uid === ref || String(t.id) === ref);

  const act = (req: Sent): { status: number; body?: unknown } => {
    const body = (req.body ?? {}) as { [field: string]: unknown };
    if (req.method === 'POST' && req.path === '/tasks') {
      if (String(body.title).startsWith('!'))
        return { status: 422, body: { message: 'Not this title.' } };
      // The same uid again is the same task, unchanged.
      const known = byRef(String(body.uid));
      if (known) return { status: 200, body: known };
      const id = nextId++;
      const made = {
        ...taskOf(id, {
          uid: String(body.uid),
          title: String(body.title),
          day: typeof body.day === 'string' ? body.day : null,
          status: typeof body.day === 'string' ? 'TODO' : 'INBOX',
          is_important: body.is_important === true,
        }),
        origin: String(body.title),
      };
      tasks.set(id, made);
      return { status: 201, body: made };
    }
    const m = /^\/tasks\/([0-9a-f-]+)(\/complete|\/uncomplete)?$/.exec(req.path);
    const t = m ? byRef(m[1]!) : undefined;
    if (!m || !t) return { status: 404, body: { message: 'Task not found.' } };
    if (req.method === 'DELETE') {
      tasks.delete(t.id);
      return { status: 200, body: { ok: true } };
    }
    if (m[2] === '/complete') t.status = 'DONE';
    else if (m[2] === '/uncomplete') t.status = t.day ? 'TODO' : 'INBOX';
    else {
      if (typeof body.title === 'string' && body.title.startsWith('!'))
        return { status: 422, body: { message: 'Not this title.' } };
      if (typeof body.note === 'string' && body.note.startsWith('!'))
        return { status: 422, body: { message: 'Not this note.' } };
      Object.assign(t, body);
    }
    return { status: 200, body: t };
  };

  const answer = (req: Sent): FakeAnswer => {
    if (req.method === 'GET') {
      const list = [...tasks.values()];
      if (req.path === '/tasks/inbox') return { status: 200, body: list.filter((t) => !t.day) };
      const monday = list.filter((t) => t.day === MON);
      return {
        status: 200,
        body: week({
          [MON]: {
            important: monday.filter((t) => t.is_important),
            regular: monday.filter((t) => !t.is_important),
          },
        }),
      };
    }
    const key = req.idempotencyKey;
    const fingerprint = `${req.method} ${req.path} ${JSON.stringify(req.body)}`;
    const before = key ? kept.get(key) : undefined;
    if (before) {
      // One key, one request: the client never sends another change under it.
      expect(before.fingerprint).toBe(fingerprint);
      return before.answer;
    }
    if (busy) return { status: 503, body: { message: 'Busy.' } };
    const fault = faulty ? (faults[f++ % faults.length] ?? 'ok') : 'ok';
    if (fault === 'lost') return 'no-answer';
    if (fault === '500' || fault === '503' || fault === '429')
      return { status: Number(fault), body: { message: 'Busy.' }, headers: { 'Retry-After': '1' } };
    const out = act(req);
    if (out.status < 300) applied.push(key ?? fingerprint);
    // As the service does: every decision is kept under the key, a 5xx never.
    if (key) kept.set(key, { fingerprint, answer: out });
    return fault === 'lostAfter' ? 'no-answer' : out;
  };

  return {
    answer,
    tasks,
    applied,
    heal: () => {
      faulty = false;
    },
    /** Reads are answered, writes get 503: the state holds still while it is looked at. */
    hold: (on: boolean) => {
      busy = on;
    },
    idOf: (origin: string) => [...tasks.values()].find((t) => t.origin === origin)?.id,
  };
}

interface Handle {
  origin: string;
  uid: string;
  live: boolean;
  fields: Fields;
}

async function run(steps: Step[], faults: Fault[]) {
  const state: { layer: SyncLayer | null } = { layer: null };
  try {
    await runSteps(steps, faults, state);
  } finally {
    // Nothing of this run may reach the next one's service.
    await state.layer?.replayer.settled();
    state.layer?.stop();
  }
}

async function runSteps(steps: Step[], faults: Fault[], state: { layer: SyncLayer | null }) {
  const service = makeService(faults);
  fakeService(service.answer);
  const storage = new MemorySyncStorage();
  let layer: SyncLayer = freshLayer(storage, { timers: neverFires });
  state.layer = layer;
  queryClient.clear();
  onlineManager.setOnline(true);
  const actions = createBoardActions(shown);
  const handles: Handle[] = [];
  const refusedQueued: string[] = [];
  // Changes the service accepts, each to land once.
  let accepted = 0;
  let n = 0;

  const showBoard = async () => {
    queryClient.setQueryData<WeekBoard>(shown, await readWeek(null));
    queryClient.setQueryData<Task[]>(queryKeys.inbox(), await readInbox());
  };
  /** Every task shows once, and each live one as the changes made so far leave it. */
  const checkShown = () => {
    const board = [
      ...(queryClient.getQueryData<WeekBoard>(shown)?.days[2]?.regular ?? []),
      ...(queryClient.getQueryData<WeekBoard>(shown)?.days[2]?.important ?? []),
      ...(queryClient.getQueryData<Task[]>(queryKeys.inbox()) ?? []),
    ];
    const uids = board.map((t) => t.uid);
    expect(uids.length).toBe(new Set(uids).size);
    for (const h of handles.filter((x) => x.live)) {
      const t = board.find((x) => x.uid === h.uid);
      if (t) expect(t.status).toBe(h.fields.status);
    }
  };
  await showBoard();

  const pick = (i: number) => {
    const live = handles.filter((h) => h.live);
    return live.length ? live[i % live.length] : undefined;
  };
  const shownTask = (h: Handle): Task => ({
    ...taskOf(service.idOf(h.origin) ?? 0),
    ...h.fields,
    uid: h.uid,
  });

  for (const step of steps) {
    // Whether the change may end in the queue (and so, if refused, in the refused list).
    const note = (text: string, refused: boolean) => {
      if (refused) refusedQueued.push(text);
    };
    switch (step.op) {
      case 'create': {
        const origin = `${step.refused ? '!' : ''}t${++n}`;
        const day = step.inbox ? null : MON;
        await actions.createTask({
          title: origin,
          day,
          isImportant: false,
          type: 'TASK',
          categoryId: null,
        });
        const inbox = queryClient.getQueryData<Task[]>(queryKeys.inbox()) ?? [];
        const monday = queryClient.getQueryData<WeekBoard>(shown)?.days[2]?.regular ?? [];
        const uid = [...monday, ...inbox].find((t) => t.title === origin)?.uid;
        // A create refused at once was taken back from the board: nothing to pick later.
        if (uid === undefined && !step.refused) throw new Error(`${origin} not shown`);
        note(origin, step.refused);
        if (!step.refused) accepted++;
        handles.push({
          origin,
          uid: uid ?? '',
          live: !step.refused,
          fields: {
            title: origin,
            note: null,
            day,
            is_important: false,
            estimate_min: null,
            status: day ? 'TODO' : 'INBOX',
          },
        });
        break;
      }
      case 'rename': {
        const h = pick(step.pick);
        if (!h) break;
        const title = `${step.refused ? '!' : ''}r${++n}`;
        await actions.renameTask(shownTask(h), title);
        note(h.fields.title, step.refused);
        if (!step.refused) {
          h.fields.title = title;
          accepted++;
        }
        break;
      }
      case 'note': {
        const h = pick(step.pick);
        if (!h) break;
        const text = `${step.refused ? '!' : ''}n${++n}`;
        await actions.updateNote(shownTask(h), text);
        note(h.fields.title, step.refused);
        if (!step.refused) {
          h.fields.note = text;
          accepted++;
        }
        break;
      }
      case 'estimate': {
        const h = pick(step.pick);
        if (!h) break;
        await actions.setEstimate(shownTask(h), step.minutes);
        h.fields.estimate_min = step.minutes;
        accepted++;
        break;
      }
      case 'important': {
        const h = pick(step.pick);
        if (!h || h.fields.day === null) break;
        await actions.setImportant(shownTask(h), !h.fields.is_important);
        h.fields.is_important = !h.fields.is_important;
        accepted++;
        break;
      }
      case 'toggleDone': {
        const h = pick(step.pick);
        if (!h) break;
        const done = h.fields.status === 'DONE';
        await (done ? actions.uncomplete(shownTask(h)) : actions.complete(shownTask(h)));
        h.fields.status = done ? (h.fields.day ? 'TODO' : 'INBOX') : 'DONE';
        accepted++;
        break;
      }
      case 'delete': {
        const h = pick(step.pick);
        if (!h) break;
        await actions.deleteTask(shownTask(h));
        h.live = false;
        accepted++;
        break;
      }
      case 'offline':
        onlineManager.setOnline(false);
        break;
      case 'online':
        onlineManager.setOnline(true);
        await layer.replay();
        break;
      case 'replay':
        await layer.replay();
        break;
      case 'read':
        await showBoard();
        // The read asks for a replay; it runs before the next step.
        await layer.replayer.settled();
        checkShown();
        break;
      case 'reload': {
        // The page goes away between two records: what the replay sent stays sent.
        await layer.replayer.settled();
        layer = await reload(layer, { timers: neverFires });
        state.layer = layer;
        queryClient.clear();
        await showBoard();
        await layer.replayer.settled();
        checkShown();
        break;
      }
    }
  }

  // While changes still wait, the view laid over the service's answer already shows the end.
  onlineManager.setOnline(true);
  await layer.replayer.settled();
  service.hold(true);
  const expected = sorted(handles.filter((h) => h.live).map((h) => h.fields));
  const pending = await layer.queue.pending();
  // A title or note the service refuses starts with "!".
  const refusedPending = pending.some((r) => /"(title|note)":"!/.test(JSON.stringify(r.payload)));
  const laidOver = [
    ...(await readWeek(null)).days.flatMap((d) => [...d.important, ...d.regular]),
    ...(await readInbox()),
  ];
  expect(laidOver.length).toBe(new Set(laidOver.map((t) => t.uid)).size);
  if (!refusedPending) expect(sorted(laidOver.map(fieldsOf))).toEqual(expected);

  await layer.replayer.settled();
  service.hold(false);
  service.heal();
  for (let i = 0; i < 10 && (await layer.queue.count()) > 0; i++) await layer.replay();
  expect(await layer.queue.count()).toBe(0);

  // Exactly each accepted change, once.
  expect(sorted([...service.tasks.values()].map(fieldsOf))).toEqual(expected);
  expect(service.applied.length).toBe(new Set(service.applied).size);
  expect(service.applied.length).toBe(accepted);
  // A refused change that waited in the queue is listed under its task's title, at most once
  // for each refused change, and nothing else is.
  const listed = (await layer.queue.refused()).map((r) => r.text);
  for (const text of listed) {
    const title = /^Not saved: (.*) — /.exec(text)?.[1] ?? '';
    const at = refusedQueued.indexOf(title);
    expect(at).toBeGreaterThanOrEqual(0);
    refusedQueued.splice(at, 1);
  }
}

const stepArb: fc.Arbitrary<Step> = fc.oneof(
  {
    weight: 4,
    arbitrary: fc.record({
      op: fc.constant('create' as const),
      inbox: fc.boolean(),
      refused: fc.constantFrom(false, false, false, true),
    }),
  },
  {
    weight: 2,
    arbitrary: fc.record({
      op: fc.constant('rename' as const),
      pick: fc.nat(9),
      refused: fc.boolean(),
    }),
  },
  {
    weight: 2,
    arbitrary: fc.record({
      op: fc.constant('note' as const),
      pick: fc.nat(9),
      refused: fc.boolean(),
    }),
  },
  {
    weight: 1,
    arbitrary: fc.record({
      op: fc.constant('estimate' as const),
      pick: fc.nat(9),
      minutes: fc.integer({ min: 5, max: 90 }),
    }),
  },
  { weight: 1, arbitrary: fc.record({ op: fc.constant('important' as const), pick: fc.nat(9) }) },
  { weight: 2, arbitrary: fc.record({ op: fc.constant('toggleDone' as const), pick: fc.nat(9) }) },
  { weight: 1, arbitrary: fc.record({ op: fc.constant('delete' as const), pick: fc.nat(9) }) },
  { weight: 1, arbitrary: fc.constant({ op: 'offline' as const }) },
  { weight: 1, arbitrary: fc.constant({ op: 'online' as const }) },
  { weight: 2, arbitrary: fc.constant({ op: 'replay' as const }) },
  { weight: 2, arbitrary: fc.constant({ op: 'read' as const }) },
  { weight: 1, arbitrary: fc.constant({ op: 'reload' as const }) },
);
const faultArb = fc.array(
  fc.constantFrom<Fault>('ok', 'ok', 'ok', 'lost', 'lostAfter', '500', '503', '429'),
  { minLength: 1, maxLength: 12 },
);

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('user_token', 'token-1');
  localStorage.setItem('user_info', JSON.stringify({ id: 1, name: 'User 1' }));
});
afterEach(() => {
  vi.unstubAllGlobals();
  onlineManager.setOnline(true);
});

describe('the data layer under lost answers, faults, refusals and reloads', () => {
  // Sequences the property once shrunk to, kept as plain cases.
  it.each<[string, Step[], Fault[]]>([
    [
      // A check-off whose answer was a 500 waited in the queue while the undo of it went out
      // at once: the replay then left the task done. Changes now queue behind waiting ones.
      'an undo made while its change waits is sent after it',
      [
        { op: 'create', inbox: false, refused: false },
        { op: 'toggleDone', pick: 0 },
        { op: 'toggleDone', pick: 0 },
      ],
      ['ok', '500'],
    ],
    [
      'a create answered but lost, a rename, a reload and another capture',
      [
        { op: 'create', inbox: false, refused: false },
        { op: 'rename', pick: 0, refused: false },
        { op: 'reload' },
        { op: 'create', inbox: true, refused: false },
      ],
      ['lostAfter', 'ok'],
    ],
    [
      // A create whose answer was lost, a second create answered 429, a check-off of the first
      // and a reload: the board showed the first task open while its check-off waited.
      'a check-off of a task whose create answer was lost shows while it waits',
      [
        { op: 'create', inbox: false, refused: false },
        { op: 'create', inbox: false, refused: false },
        { op: 'toggleDone', pick: 0 },
        { op: 'reload' },
      ],
      ['lostAfter', '429'],
    ],
    [
      // The read holds the service's copy of a task whose create still waits: shown once.
      'a create answered but lost, read before its replay',
      [{ op: 'create', inbox: true, refused: false }, { op: 'offline' }, { op: 'read' }],
      ['lostAfter'],
    ],
  ])('%s', async (_name, steps, faults) => {
    await run(steps, faults);
  });

  it('never loses or doubles a change, and shows what the service ends with', async () => {
    // A fixed seed keeps the check repeatable; PROPERTY_SEED explores others.
    const seed = Number(process.env.PROPERTY_SEED ?? 20261217);
    await fc.assert(fc.asyncProperty(fc.array(stepArb, { maxLength: 25 }), faultArb, run), {
      numRuns: 150,
      seed,
    });
  }, 120_000);
});
