// The one path of every board change: snapshot (cancelling reads under way) → the kind's
// local effect → the layer sends it → on a refusal the kind's undo, kept in the queue when it
// reached no decision, entries marked stale once it landed. What a change does is its entry
// in the table of kinds (`kinds.ts`); actions only name the kind and its payload.
import type { QueryKey } from '@tanstack/react-query';
import { queryClient, queryKeys } from '../../service';
import type { BoardLists } from '../boardData';
import { showError } from '../banner';
import { syncLayer } from './current';
import { applyChange, kindOf, type Change, type StaleEntry } from './kinds';
import type { Task, WeekBoard } from '../types';

export interface Snapshot extends BoardLists {
  weekKey: QueryKey;
}

const inboxKey = queryKeys.inbox();
const leftBehindKey = queryKeys.leftBehind();

/** The cache key of a week: none means the current week, read without `start`. */
export function weekKey(start: string | null): QueryKey {
  return queryKeys.week(start ?? 'current');
}

export const ALL_WEEKS: QueryKey = queryKeys.weeks();

export function takeSnapshot(shownWeek: QueryKey): Snapshot {
  // An answer from before the change must not overwrite it.
  void queryClient.cancelQueries({ queryKey: shownWeek, exact: true });
  void queryClient.cancelQueries({ queryKey: inboxKey, exact: true });
  void queryClient.cancelQueries({ queryKey: leftBehindKey, exact: true });
  return { weekKey: shownWeek, ...readLists(shownWeek) };
}

export function readLists(shownWeek: QueryKey): BoardLists {
  return {
    week: queryClient.getQueryData<WeekBoard>(shownWeek),
    inbox: queryClient.getQueryData<Task[]>(inboxKey),
    leftBehind: queryClient.getQueryData<Task[]>(leftBehindKey),
  };
}

export function writeLists(shownWeek: QueryKey, lists: BoardLists): void {
  // Writing undefined would do nothing anyway; absent entries stay absent.
  if (lists.week) queryClient.setQueryData(shownWeek, lists.week);
  if (lists.inbox) queryClient.setQueryData(inboxKey, lists.inbox);
  if (lists.leftBehind) queryClient.setQueryData(leftBehindKey, lists.leftBehind);
}

export function restoreSnapshot(snapshot: Snapshot): void {
  writeLists(snapshot.weekKey, snapshot);
}

export function markStale(keys: QueryKey[]): void {
  for (const queryKey of keys) void queryClient.invalidateQueries({ queryKey });
}

function staleKeys(entries: StaleEntry[], change: Change): QueryKey[] {
  return entries.map((entry) => {
    switch (entry) {
      case 'weeks':
        return ALL_WEEKS;
      case 'inbox':
        return inboxKey;
      case 'leftBehind':
        return leftBehindKey;
      case 'history':
        return queryKeys.taskHistory(change.task ?? '');
    }
  });
}

/** Lays a change's effect on the cached lists where its kind says. */
function applyLocally(shownWeek: QueryKey, change: Change, at: number): void {
  if (kindOf(change.kind).scope === 'shown') {
    writeLists(shownWeek, applyChange(readLists(shownWeek), change, at));
    return;
  }
  for (const [key, week] of queryClient.getQueriesData<WeekBoard>({ queryKey: ALL_WEEKS })) {
    const next = applyChange({ week, inbox: undefined }, change, at).week;
    if (next) queryClient.setQueryData(key, next);
  }
  const inbox = queryClient.getQueryData<Task[]>(inboxKey);
  const next = applyChange({ week: undefined, inbox }, change, at).inbox;
  if (next) queryClient.setQueryData(inboxKey, next);
}

/**
 * The lists read again because an answer arrived while a change was on its way: that answer
 * may predate the change (another change landing meanwhile asks for one) and has overwritten
 * its effect, which would otherwise stay hidden until the next timed read.
 */
function readWhileSending(shownWeek: QueryKey, sentAt: number): QueryKey[] {
  const since = (key: QueryKey) => (queryClient.getQueryState(key)?.dataUpdatedAt ?? 0) >= sentAt;
  return since(shownWeek) || since(inboxKey) ? [ALL_WEEKS, inboxKey] : [];
}

export interface ChangeEntry<R> {
  shownWeek: QueryKey;
  change: Change;
  /** Heard once the service made the change, with its answer. */
  onSuccess?: (answer: R | undefined) => void;
  /** A local step beside the kind's effect (another cached list). */
  alsoLocal?: () => void;
  /** Heard when it was refused, after the kind's undo. */
  onRefused?: () => void;
  /** Entries read again once it landed, beside the kind's own. */
  stale?: QueryKey[];
}

export async function runChange<R>(entry: ChangeEntry<R>): Promise<boolean> {
  const { change, shownWeek } = entry;
  const spec = kindOf(change.kind);
  const snapshot = spec.undo === 'snapshot' ? takeSnapshot(shownWeek) : null;
  applyLocally(shownWeek, change, Date.now());
  entry.alsoLocal?.();
  const sentAt = Date.now();
  const outcome = await syncLayer().submit<R>(change);
  const stale = [...staleKeys(spec.stale, change), ...(entry.stale ?? [])];
  if (outcome.sent) {
    entry.onSuccess?.(outcome.answer);
    markStale([...stale, ...readWhileSending(shownWeek, sentAt)]);
    return true;
  }
  if (outcome.kept) {
    markStale(stale);
    return true;
  }
  if (snapshot) restoreSnapshot(snapshot);
  if (spec.undo === 'reread') markStale([ALL_WEEKS, inboxKey]);
  entry.onRefused?.();
  if (spec.report) showError(outcome.error);
  return false;
}
