// The board's local database: the last answers of the board's reads (board_cache) and
// the changes that got no answer from the service (pending_mutations), replayed in
// order when the service can be reached again. Records and copies belong to the user
// who made them; another user's are never shown or sent.
import { openDB, type DBSchema, type IDBPDatabase } from 'idb';
import {
  onSessionCleared,
  queryClient,
  queryKeys,
  ServiceError,
  serviceErrorText,
  sessionUserId,
} from '../../service';
import { RetrySchedule, undecided } from './retry';
import {
  describeChange,
  newClientOpId,
  sendChange,
  type Payload,
  type QueuedChange,
  type QueuedKind,
} from './requests';

export const DB_NAME = 'quorvia-offline';
export const LAST_SYNCED_KEY = 'quorvia_last_synced_at';
// The map from temporary to real ids lives beside the copies, so that it survives an
// interrupted replay and a reload while records still refer to a temporary id.
const TEMP_IDS = 'temp-ids';

export interface PendingChange {
  id: number;
  client_op_id: string;
  type: QueuedKind;
  task_id?: number;
  payload: Payload;
  created_at: number;
  user_id: number | null;
  /** An attempt went out without an answer: the service may already have made the change. */
  sent?: boolean;
  /** The task's title when the change was made (older records have none). */
  title?: string;
}

/** A queued change the service refused: dropped from the queue, kept here until dismissed. */
interface RefusedRecord {
  id: number;
  user_id: number | null;
  title: string;
  message: string;
  at: number;
}

export interface RefusedChange {
  id: number;
  text: string;
}

interface BoardCopy {
  user_id: number | null;
  answer: unknown;
}

interface OfflineSchema extends DBSchema {
  board_cache: { key: string; value: BoardCopy };
  pending_mutations: { key: number; value: PendingChange };
  refused_changes: { key: number; value: RefusedRecord };
}

type Db = IDBPDatabase<OfflineSchema>;
let opening: Promise<Db | null> | null = null;

// A database that cannot be opened leaves the board without copies and without a queue.
function db(): Promise<Db | null> {
  opening ??= openDB<OfflineSchema>(DB_NAME, 2, {
    upgrade(database, oldVersion) {
      if (oldVersion < 1) {
        database.createObjectStore('board_cache');
        database.createObjectStore('pending_mutations', { keyPath: 'id', autoIncrement: true });
      }
      if (oldVersion < 2) {
        database.createObjectStore('refused_changes', { keyPath: 'id', autoIncrement: true });
      }
    },
  }).catch(() => null);
  return opening;
}

/** For tests: drop the open connection so a fresh database can be used. */
export async function closeOfflineDbForTests(): Promise<void> {
  const open = await opening;
  open?.close();
  opening = null;
  tempIds.clear();
  deletedInFlight.clear();
  waitingForCreate.clear();
  retries.cancel();
  syncing = false;
}

// --- listeners -------------------------------------------------------------------------

const listeners = new Set<() => void>();
let syncing = false;

export function subscribeQueue(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function tell(): void {
  for (const listener of listeners) listener();
}

export function isSyncing(): boolean {
  return syncing;
}

// --- board copies ----------------------------------------------------------------------

export async function storeBoardCopy(name: string, answer: unknown): Promise<void> {
  const open = await db();
  await open?.put('board_cache', { user_id: sessionUserId(), answer }, name).catch(() => undefined);
}

export async function readBoardCopy<T>(name: string): Promise<T | undefined> {
  const open = await db();
  const copy = await open?.get('board_cache', name).catch(() => undefined);
  return copy && copy.user_id === sessionUserId() ? (copy.answer as T) : undefined;
}

/** Forgets every stored copy (a session ended); the queue is kept for its owner. */
export async function clearBoardCopies(): Promise<void> {
  const open = await db();
  if (!open) return;
  const names = (await open.getAllKeys('board_cache')).filter((k) => k !== TEMP_IDS);
  const tx = open.transaction('board_cache', 'readwrite');
  await Promise.all([...names.map((k) => tx.store.delete(k)), tx.done]);
}

onSessionCleared(() => void clearBoardCopies());

// --- temporary ids -------------------------------------------------------------------

const tempIds = new Map<number, number>();
let tempIdsLoaded: Promise<void> | null = null;

function loadTempIds(): Promise<void> {
  tempIdsLoaded ??= (async () => {
    const open = await db();
    const stored = (await open?.get('board_cache', TEMP_IDS).catch(() => undefined))?.answer;
    if (Array.isArray(stored)) for (const [temp, real] of stored) tempIds.set(temp, real);
  })();
  return tempIdsLoaded;
}

async function saveTempIds(): Promise<void> {
  const open = await db();
  await open
    ?.put('board_cache', { user_id: null, answer: [...tempIds] }, TEMP_IDS)
    .catch(() => undefined);
}

/**
 * Records the service's id for a task first shown under a temporary id. It is stored only
 * while queued records may refer to it; otherwise it is known for this page load alone.
 */
export async function rememberRealId(temp: number, real: number, store = true): Promise<void> {
  await loadTempIds();
  if (!store) {
    sessionTempIds.set(temp, real);
    return;
  }
  tempIds.set(temp, real);
  await saveTempIds();
}

// Creates sent directly and not answered yet: records about their task must wait.
const createsInFlight = new Set<number>();
// Tasks with queued records that wait for such a create.
const waitingForCreate = new Set<number>();
// Tasks deleted while their create was on its way.
const deletedInFlight = new Set<number>();

export function createStarted(temp: number): void {
  createsInFlight.add(temp);
}

/** The create is answered, or queued: what waits for it can be sent now. */
export function createEnded(temp: number): void {
  createsInFlight.delete(temp);
  if (waitingForCreate.delete(temp)) void replayQueue();
}

/** Whether the task of this temporary id was deleted while its create was on its way. */
export function deletedBeforeCreated(temp: number): boolean {
  return deletedInFlight.has(temp);
}

/** The lowest temporary id still referred to on this device (0 when none). */
/** Loads what the device knows about temporary ids; the board calls it when it opens. */
export function prepareOffline(): Promise<void> {
  return loadTempIds();
}

export async function lowestTemporaryId(): Promise<number> {
  await loadTempIds();
  let lowest = 0;
  for (const temp of tempIds.keys()) lowest = Math.min(lowest, temp);
  for (const record of await allRecords()) {
    lowest = Math.min(lowest, record.task_id ?? 0, Number(record.payload.temp_id ?? 0));
  }
  return lowest;
}

// --- the queue -------------------------------------------------------------------------

async function allRecords(): Promise<PendingChange[]> {
  const open = await db();
  return (await open?.getAll('pending_mutations').catch(() => [])) ?? [];
}

/** This user's queued changes, in the order they were queued. */
export async function pendingChanges(): Promise<PendingChange[]> {
  const user = sessionUserId();
  return (await allRecords()).filter((r) => r.user_id === user);
}

export async function pendingCount(): Promise<number> {
  return (await pendingChanges()).length;
}

/**
 * Adds a change to the queue. The operation id is the one the first attempt carried, so
 * that a replay of a change whose answer was lost is recognised by the service.
 * Gives false when the change could not be stored.
 */
export async function enqueueChange(
  change: QueuedChange,
  clientOpId: string = newClientOpId(),
  sent = false,
): Promise<boolean> {
  const open = await db();
  if (!open) return false;
  const record: Omit<PendingChange, 'id'> = {
    client_op_id: clientOpId,
    type: change.kind,
    payload: change.payload,
    created_at: Date.now(),
    user_id: sessionUserId(),
  };
  if (change.taskId !== undefined) record.task_id = change.taskId;
  if (sent) record.sent = true;
  const title = change.title ?? change.payload.title;
  if (typeof title === 'string') record.title = title;
  try {
    const tx = open.transaction('pending_mutations', 'readwrite');
    await tx.store.add(record as PendingChange);
    const temp = change.payload.temp_id;
    if (change.kind === 'create' && typeof temp === 'number') {
      // Changes of the new task queued while its create was on its way move behind it.
      for (const later of await tx.store.getAll()) {
        if (later.task_id !== temp) continue;
        await tx.store.delete(later.id);
        const moved: Partial<PendingChange> = { ...later };
        delete moved.id;
        await tx.store.add(moved as PendingChange);
      }
    }
    await tx.done;
  } catch {
    return false;
  }
  if (change.taskId !== undefined && createsInFlight.has(change.taskId)) {
    waitingForCreate.add(change.taskId);
  }
  tell();
  return true;
}

/**
 * Withdraws a task that exists only on this device: its queued create and every queued
 * change of it. Gives whether there was a queued create to withdraw.
 */
export async function withdrawTemporaryTask(tempId: number): Promise<boolean> {
  const open = await db();
  if (!open) return false;
  const records = (await pendingChanges()).filter(
    (r) => r.task_id === tempId || (r.type === 'create' && r.payload.temp_id === tempId),
  );
  for (const r of records) await open.delete('pending_mutations', r.id);
  if (records.length > 0) tell();
  return records.some((r) => r.type === 'create');
}

/**
 * Deletes a task that so far has only a temporary id. A create that never went out is
 * withdrawn with every queued change of it. One that is on its way, or went out without an
 * answer, may have made the task on the service: a delete is queued behind it, and reaches
 * the real id once the create is answered (a replayed create is answered under its first
 * Idempotency-Key, so it never makes a second task).
 */
export async function deleteTemporaryTask(tempId: number): Promise<boolean> {
  const create = (await pendingChanges()).find(
    (r) => r.type === 'create' && r.payload.temp_id === tempId,
  );
  if (createsInFlight.has(tempId) || create?.sent) {
    deletedInFlight.add(tempId);
    return enqueueChange({ kind: 'delete', taskId: tempId, payload: {} });
  }
  await withdrawTemporaryTask(tempId);
  return true;
}

function isNotFound(error: unknown): boolean {
  return error instanceof ServiceError && error.status === 404;
}

type Outcome = 'sent' | 'dropped' | 'refused' | 'unanswered' | 'stop';

// --- refused changes -------------------------------------------------------------------

async function keepRefused(record: PendingChange, error: unknown): Promise<void> {
  const open = await db();
  const entry: Omit<RefusedRecord, 'id'> = {
    user_id: record.user_id,
    title: record.title ?? 'a task',
    message: serviceErrorText(error, 'The service refused this change.'),
    at: Date.now(),
  };
  await open?.add('refused_changes', entry as RefusedRecord).catch(() => undefined);
}

/** This user's refused changes, oldest first, as the sync pop-up words them. */
export async function refusedChanges(): Promise<RefusedChange[]> {
  const open = await db();
  const user = sessionUserId();
  const all = (await open?.getAll('refused_changes').catch(() => [])) ?? [];
  return all
    .filter((r) => r.user_id === user)
    .map((r) => ({ id: r.id, text: `Not saved: ${r.title} — ${r.message}` }));
}

export async function dismissRefused(id: number): Promise<void> {
  const open = await db();
  await open?.delete('refused_changes', id).catch(() => undefined);
  tell();
}

// --- replay ----------------------------------------------------------------------------

// A replay that stopped undecided is tried again by itself; the connection's return and
// the page becoming visible try it at once as well.
const retries = new RetrySchedule(() => void replayQueue());
let askedWait: number | null = null;

/** A change just queued got no decision: the queue is tried again after the usual wait. */
export function retryLater(error: unknown): void {
  retries.stopped(error instanceof ServiceError ? error.retryAfterMs : null);
}

async function replayOne(record: PendingChange, queue: PendingChange[]): Promise<Outcome> {
  const taskId = record.task_id === undefined ? undefined : resolveTaskId(record.task_id);
  if (taskId !== undefined && taskId < 0) {
    // No real id yet: its create is still on its way, or was refused (then this goes too).
    if (createsInFlight.has(taskId)) return 'stop';
    if (!queue.some((r) => r.type === 'create' && r.payload.temp_id === taskId)) return 'dropped';
  }
  const change: QueuedChange = { kind: record.type, taskId, payload: record.payload };
  try {
    const answer = await sendChange<{ id?: unknown } | undefined>(
      describeChange(change),
      record.client_op_id,
    );
    const temp = record.payload.temp_id;
    if (record.type === 'create' && typeof temp === 'number' && typeof answer?.id === 'number') {
      const referred = queue.some((r) => r.id > record.id && r.task_id === temp);
      await rememberRealId(temp, answer.id, referred);
    }
    return 'sent';
  } catch (error) {
    if (undecided(error)) {
      askedWait = error instanceof ServiceError ? error.retryAfterMs : null;
      return 'unanswered';
    }
    if (!(error instanceof ServiceError)) return 'unanswered';
    // The session is over: the record waits for its owner's next session.
    if (error.status === 401) return 'stop';
    if (record.type === 'delete' && isNotFound(error)) return 'sent';
    // A decision: the change goes, but the person hears of it. (Changes dropped because
    // their task's create was refused are covered by that create's entry.)
    await keepRefused(record, error);
    return 'refused';
  }
}

/** Keeps only the temporary ids that queued records still refer to. */
async function pruneTempIds(remaining: PendingChange[]): Promise<void> {
  const referred = new Set(remaining.map((r) => r.task_id));
  let changed = false;
  for (const temp of [...tempIds.keys()]) {
    if (!referred.has(temp)) {
      changed = true;
      // Cards still showing the temporary task find the real one for this page load.
      sessionTempIds.set(temp, tempIds.get(temp)!);
      tempIds.delete(temp);
    }
  }
  if (changed) await saveTempIds();
}
const sessionTempIds = new Map<number, number>();

/** The real id for a temporary one, whether still stored or learnt in this page load. */
export function resolveTaskId(id: number): number {
  return tempIds.get(id) ?? sessionTempIds.get(id) ?? id;
}

/** This user's first record queued after the given one, read with a cursor. */
async function nextRecord(open: Db, afterId: number): Promise<PendingChange | undefined> {
  const user = sessionUserId();
  const range = IDBKeyRange.lowerBound(afterId, true);
  let cursor = await open.transaction('pending_mutations').store.openCursor(range);
  while (cursor && cursor.value.user_id !== user) cursor = await cursor.continue();
  return cursor?.value;
}

/** Sends this user's queued changes one at a time, in queue order. */
export async function replayQueue(): Promise<void> {
  if (syncing || !navigator.onLine) return;
  syncing = true;
  tell();
  try {
    const open = await db();
    if (!open) return;
    await loadTempIds();
    const queue = await pendingChanges();
    let record = queue[0];
    let replayed = 0;
    let stopped = false;
    while (record) {
      const outcome = await replayOne(record, queue);
      if (outcome === 'unanswered' && !record.sent) {
        // The service may have acted on it: from now on the record cannot simply be withdrawn.
        await open.put('pending_mutations', { ...record, sent: true }).catch(() => undefined);
      }
      if (outcome === 'unanswered') retries.stopped(askedWait);
      if (outcome === 'stop' || outcome === 'unanswered') {
        stopped = true;
        break;
      }
      // Relaxed: should the deletion be lost in a crash, the replay repeats the change under
      // the same Idempotency-Key, which the service answers without acting twice.
      const done = open.transaction('pending_mutations', 'readwrite', { durability: 'relaxed' });
      await Promise.all([done.store.delete(record.id), done.done]);
      replayed++;
      tell();
      // Changes queued meanwhile are picked up: the next record is read afresh each time.
      record = await nextRecord(open, record.id);
      if (record && !queue.some((r) => r.id === record!.id)) queue.push(record);
    }
    if (!stopped) retries.succeeded();
    const records = await pendingChanges();
    await pruneTempIds(records);
    // A board read that overlapped the replay may hold the service's copy from before a change
    // landed, without that change laid over it any more: read once more now that it is in.
    if (replayed > 0) {
      void queryClient.invalidateQueries({ queryKey: queryKeys.weeks() });
      void queryClient.invalidateQueries({ queryKey: queryKeys.inbox() });
    }
    if (records.length === 0) {
      try {
        localStorage.setItem(LAST_SYNCED_KEY, String(Date.now()));
      } catch {
        // Without storage the indicator just reads "Synced".
      }
    }
  } finally {
    syncing = false;
    tell();
  }
}
