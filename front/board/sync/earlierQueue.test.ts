// Devices that kept changes with an earlier version of the offline database: what they queued
// still replays, and what a later refusal says is still listed. Each database is written here
// as that version wrote it, then opened by the layer.
import { IDBFactory } from 'fake-indexeddb';
import { onlineManager } from '@tanstack/react-query';
import { queryClient } from '../../service';
import { fakeService, task, type FakeAnswer, type Sent } from '../fixtures.test-util';
import type { EarlierRecord } from './earlierQueue';
import type { SyncLayer } from './layer';
import { DB_NAME, IdbSyncStorage } from './storage';
import { enqueue, freshLayer, reload } from './testLayer.test-util';

const MON = '2026-12-14';
const SERVICE_UID = '9d1e3c5a-0f2b-4a6d-8e7c-1b2a3c4d5e6f';

function signIn(id: number) {
  localStorage.setItem('user_token', `token-${id}`);
  localStorage.setItem('user_info', JSON.stringify({ id, name: `User ${id}` }));
}

/** A database of that version: its stores, queued records and board copies. */
async function earlierDatabase(
  version: 1 | 2,
  records: Omit<EarlierRecord, 'id'>[],
  copies: Record<string, unknown> = {},
): Promise<IDBFactory> {
  const factory = new IDBFactory();
  await new Promise<void>((resolve, reject) => {
    const open = factory.open(DB_NAME, version);
    open.onupgradeneeded = () => {
      const db = open.result;
      db.createObjectStore('board_cache');
      const queue = db.createObjectStore('pending_mutations', {
        keyPath: 'id',
        autoIncrement: true,
      });
      if (version === 2)
        db.createObjectStore('refused_changes', { keyPath: 'id', autoIncrement: true });
      for (const r of records) queue.add(r);
      const cache = open.transaction!.objectStore('board_cache');
      for (const [name, answer] of Object.entries(copies)) cache.put({ user_id: 1, answer }, name);
    };
    open.onsuccess = () => {
      open.result.close();
      resolve();
    };
    open.onerror = () => reject(open.error);
  });
  return factory;
}

const record = (fields: Partial<EarlierRecord> & Pick<EarlierRecord, 'type' | 'client_op_id'>) => ({
  payload: {},
  created_at: Date.parse('2026-12-14T09:00:00Z'),
  user_id: 1,
  ...fields,
});

let layer: SyncLayer;
beforeEach(() => {
  localStorage.clear();
  queryClient.clear();
  onlineManager.setOnline(true);
  signIn(1);
});
afterEach(() => {
  layer.stop();
  vi.unstubAllGlobals();
});

describe('a queue the version with temporary ids kept', () => {
  it('replays every change, each to the task it meant, under its first Idempotency-Key', async () => {
    const created = { title: 'Buy milk', day: MON, is_important: false, type: 'TASK' };
    const factory = await earlierDatabase(
      2,
      [
        // Captured offline: the create and a check-off of it wait.
        record({ type: 'create', client_op_id: 'op-1', payload: { ...created, temp_id: -1 } }),
        record({ type: 'complete', client_op_id: 'op-2', task_id: -1 }),
        // The create of -2 was answered (id 77) before this rename went out.
        record({ type: 'rename', client_op_id: 'op-3', task_id: -2, payload: { title: 'Call' } }),
        record({ type: 'update_note', client_op_id: 'op-4', task_id: 5, payload: { note: 'x' } }),
        // The create of -3 was refused: its change goes too, as that version did.
        record({ type: 'complete', client_op_id: 'op-5', task_id: -3 }),
        record({
          type: 'fresh_start',
          client_op_id: 'op-6',
          payload: { task_ids: [-2, 9], mode: 'inbox' },
          shown_tasks: [{ ...task(9, { day: '2026-12-10' }), uid: undefined }],
        }),
        // Went out without an answer: its repeat must be the very same request.
        record({
          type: 'create',
          client_op_id: 'op-7',
          sent: true,
          payload: { title: 'Water plants', is_important: false, type: 'TASK', temp_id: -4 },
        }),
        record({ type: 'delete', client_op_id: 'op-8', task_id: -4 }),
      ],
      { 'temp-ids': [[-2, 77]] },
    );
    const storage = new IdbSyncStorage(factory);
    layer = freshLayer(storage);
    const sent = fakeService((req: Sent): FakeAnswer => {
      if (req.path !== '/tasks') return { status: 200, body: {} };
      const body = req.body as { uid?: string };
      return { status: 201, body: task(80, { uid: body.uid ?? SERVICE_UID }) };
    });

    const queued = await layer.queue.pending();
    const uid = (queued[0]!.payload as { uid: string }).uid;
    expect(uid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await layer.replay();

    expect(sent.map((r) => [r.idempotencyKey, r.method, r.path, r.body])).toEqual([
      ['op-1', 'POST', '/tasks', { ...created, uid }],
      ['op-2', 'POST', `/tasks/${uid}/complete`, undefined],
      ['op-3', 'PATCH', '/tasks/77', { title: 'Call' }],
      ['op-4', 'PATCH', '/tasks/5', { note: 'x' }],
      ['op-6', 'POST', '/tasks/fresh-start', { task_ids: [77, 9], mode: 'inbox' }],
      ['op-7', 'POST', '/tasks', { title: 'Water plants', is_important: false, type: 'TASK' }],
      // The task the service made for it, under the uid it gave.
      ['op-8', 'DELETE', `/tasks/${SERVICE_UID}`, undefined],
    ]);
    expect(await layer.queue.count()).toBe(0);
    // The map is no longer kept.
    expect(await storage.readCopy('temp-ids')).toBeUndefined();
  });

  it('lists a refusal on a device upgraded from the first version', async () => {
    const factory = await earlierDatabase(
      1,
      [record({ type: 'complete', client_op_id: 'op-1', task_id: 5 })],
      { 'week:current': { week_start: '2026-12-12', days: [] } },
    );
    layer = freshLayer(new IdbSyncStorage(factory));
    expect(await layer.readCopy('week:current')).toEqual({ week_start: '2026-12-12', days: [] });
    await enqueue(layer, {
      kind: 'update_note',
      task: '5',
      payload: { note: 'far too long' },
      title: 'Water plants',
    });
    const sent = fakeService((req) =>
      req.method === 'PATCH'
        ? { status: 400, body: { message: 'The note is too long.' } }
        : { status: 200, body: {} },
    );
    await layer.replay();
    expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([
      'POST /tasks/5/complete',
      'PATCH /tasks/5',
    ]);

    layer = await reload(layer);
    expect((await layer.queue.refused()).map((r) => r.text)).toEqual([
      'Not saved: Water plants — The note is too long.',
    ]);
  });
});
