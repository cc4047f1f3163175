// The board's local-change steps. Every action that changes a task runs through
// runChange: snapshot (cancelling reads under way) → local change → request →
// restore on failure, or mark entries stale on success. Actions are small entries.
import type { QueryKey } from '@tanstack/react-query';
import { queryClient, queryKeys, ServiceError } from '../service';
import { mapBoardTasks, mapInboxTasks, type BoardLists } from './boardData';
import { showError } from './banner';
import type { Task, WeekBoard } from './types';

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

export const ALL_WEEKS: QueryKey = ['week'];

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

/** What a change would be kept as when it got no answer at all. */
export interface QueuedForm {
  kind: string;
  payload: Record<string, unknown>;
  taskId?: number;
  /** A kept create marks nothing stale: its temporary task must stay on the board. */
  markStaleWhenKept?: boolean;
}

export interface ChangeEntry<R> {
  shownWeek: QueryKey;
  /** False for changes that show only once the service answered. */
  snapshot?: boolean;
  local?: () => void;
  send: () => Promise<R>;
  /** Whether a refusal is reported in the banner (else the card just returns). */
  report: boolean;
  /** How the change is kept when there is no answer; absent: never kept. */
  queued?: QueuedForm;
  onSuccess?: (result: R | undefined) => void;
  stale?: QueryKey[];
}

/**
 * The one place where a change without any answer may be kept for a later replay.
 * Nothing keeps changes yet, so such a failure is handled like a refusal.
 */
let keepUnanswered: (form: QueuedForm) => Promise<boolean> = () => Promise.resolve(false);

export function setUnansweredKeeper(keeper: (form: QueuedForm) => Promise<boolean>): void {
  keepUnanswered = keeper;
}

export async function runChange<R>(entry: ChangeEntry<R>): Promise<boolean> {
  const snapshot = entry.snapshot === false ? null : takeSnapshot(entry.shownWeek);
  entry.local?.();
  try {
    const result = await entry.send();
    entry.onSuccess?.(result);
    markStale(entry.stale ?? []);
    return true;
  } catch (error) {
    const unanswered = error instanceof ServiceError && error.noResponse;
    if (unanswered && entry.queued && (await keepUnanswered(entry.queued))) {
      if (entry.queued.markStaleWhenKept !== false) markStale(entry.stale ?? []);
      return true;
    }
    if (snapshot) restoreSnapshot(snapshot);
    if (entry.report) showError(error);
    return false;
  }
}
