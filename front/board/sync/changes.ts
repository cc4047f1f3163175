// The board's local-change steps. Every action that changes a task runs through
// runChange: snapshot (cancelling reads under way) → local change → request → restore
// on a refusal, keep in the queue when unanswered, or mark entries stale on success.
// Actions are small entries describing their request once.
import { onlineManager, type QueryKey } from '@tanstack/react-query';
import { queryClient, queryKeys } from '../../service';
import { mapBoardTasks, mapInboxTasks, type BoardLists } from '../boardData';
import { showError } from '../banner';
import {
  createEnded,
  createStarted,
  enqueueChange,
  rememberRealId,
  resolveTaskId,
  retryLater,
} from './offline';
import { undecided } from './retry';
import {
  describeChange,
  newClientOpId,
  sendChange,
  type ChangeRequest,
  type DirectKind,
  type QueuedChange,
} from './requests';
import type { Task, WeekBoard } from '../types';

export interface Snapshot {
  weekKey: QueryKey;
  week: WeekBoard | undefined;
  inbox: Task[] | undefined;
}

const inboxKey = queryKeys.inbox();

/** The cache key of a week: none means the current week, read without `start`. */
export function weekKey(start: string | null): QueryKey {
  return queryKeys.week(start ?? 'current');
}

export const ALL_WEEKS: QueryKey = queryKeys.weeks();

export function takeSnapshot(shownWeek: QueryKey): Snapshot {
  // An answer from before the change must not overwrite it.
  void queryClient.cancelQueries({ queryKey: shownWeek, exact: true });
  void queryClient.cancelQueries({ queryKey: inboxKey, exact: true });
  return {
    weekKey: shownWeek,
    week: queryClient.getQueryData<WeekBoard>(shownWeek),
    inbox: queryClient.getQueryData<Task[]>(inboxKey),
  };
}

export function readLists(shownWeek: QueryKey): BoardLists {
  return {
    week: queryClient.getQueryData<WeekBoard>(shownWeek),
    inbox: queryClient.getQueryData<Task[]>(inboxKey),
  };
}

export function writeLists(shownWeek: QueryKey, lists: BoardLists): void {
  // Writing undefined would do nothing anyway; absent entries stay absent.
  if (lists.week) queryClient.setQueryData(shownWeek, lists.week);
  if (lists.inbox) queryClient.setQueryData(inboxKey, lists.inbox);
}

export function applyToShown(shownWeek: QueryKey, fn: (task: Task) => Task | null): void {
  const { week, inbox } = readLists(shownWeek);
  writeLists(shownWeek, { week: mapBoardTasks(week, fn), inbox: mapInboxTasks(inbox, fn) });
}

export function restoreSnapshot(snapshot: Snapshot): void {
  writeLists(snapshot.weekKey, snapshot);
}

export function markStale(keys: QueryKey[]): void {
  for (const queryKey of keys) void queryClient.invalidateQueries({ queryKey });
}

interface ChangeBase<R> {
  shownWeek: QueryKey;
  /** False for changes that show only once the service answered. */
  snapshot?: boolean;
  local?: () => void;
  /** Whether a refusal is reported in the banner (else the card just returns). */
  report: boolean;
  /** False: a kept change marks nothing stale (a kept create's temporary task must stay). */
  markStaleWhenKept?: boolean;
  onSuccess?: (result: R | undefined) => void;
  stale?: QueryKey[];
  /** Entries read again after a refusal, for changes that keep no snapshot. */
  staleOnFailure?: QueryKey[];
}

/** A change is either queueable (kept when unanswered) or a request never queued. */
export type ChangeEntry<R> = ChangeBase<R> &
  (
    | { change: QueuedChange; request?: never }
    | { request: ChangeRequest & { kind: DirectKind }; change?: never }
  );

/** Resolves once the system reports a connection again (at once when it does now). */
function connectionBack(): Promise<void> {
  if (onlineManager.isOnline()) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = onlineManager.subscribe((online) => {
      if (!online) return;
      stop();
      resolve();
    });
  });
}

type Outcome<R> =
  { sent: true; answer: R | undefined } | { sent: false; kept: boolean; error?: unknown };

async function sendQueueable<R>(change: QueuedChange): Promise<Outcome<R>> {
  const taskId = change.taskId === undefined ? undefined : resolveTaskId(change.taskId);
  const resolved = { ...change, taskId };
  // Made before the first attempt, so a replay after a lost answer is the same operation.
  const opId = newClientOpId();
  // A task that is only on this device, or a system that says offline: the change goes to
  // the stored queue at once, so closing the program cannot lose it.
  if ((taskId !== undefined && taskId < 0) || !onlineManager.isOnline()) {
    return { sent: false, kept: await enqueueChange(resolved, opId) };
  }
  const temp = change.kind === 'create' ? Number(change.payload.temp_id) : NaN;
  if (temp < 0) createStarted(temp);
  try {
    const answer = await sendChange<R>(describeChange(resolved), opId);
    const id = (answer as { id?: unknown } | undefined)?.id;
    if (temp < 0 && typeof id === 'number') await rememberRealId(temp, id);
    return { sent: true, answer };
  } catch (error) {
    const kept = undecided(error) && (await enqueueChange(resolved, opId, true));
    if (kept) retryLater(error);
    return { sent: false, kept, error };
  } finally {
    if (temp < 0) createEnded(temp);
  }
}

async function sendDirect<R>(request: ChangeRequest): Promise<Outcome<R>> {
  // Never queued: held in memory while the system says offline, then sent.
  await connectionBack();
  try {
    return { sent: true, answer: await sendChange<R>(request) };
  } catch (error) {
    return { sent: false, kept: false, error };
  }
}

export async function runChange<R>(entry: ChangeEntry<R>): Promise<boolean> {
  const snapshot = entry.snapshot === false ? null : takeSnapshot(entry.shownWeek);
  entry.local?.();
  const outcome = entry.change
    ? await sendQueueable<R>(entry.change)
    : await sendDirect<R>(entry.request);
  if (outcome.sent) {
    entry.onSuccess?.(outcome.answer);
    markStale(entry.stale ?? []);
    return true;
  }
  if (outcome.kept) {
    if (entry.markStaleWhenKept !== false) markStale(entry.stale ?? []);
    return true;
  }
  if (snapshot) restoreSnapshot(snapshot);
  markStale(entry.staleOnFailure ?? []);
  if (entry.report) showError(outcome.error);
  return false;
}
