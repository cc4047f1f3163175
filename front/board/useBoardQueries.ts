import { useMemo } from 'react';
import { useQuery, type QueryKey } from '@tanstack/react-query';
import { queryKeys, serviceClient } from '../service';
import type { BoardLists } from './boardData';
import { applyQueued, syncLayer } from './sync';
import { missedOnToday } from './routines';
import { todayKey } from '../ui';
import type { Task, WeekBoard } from './types';

const REFRESH_MS = 15_000;

/**
 * One board read: the service's answer, stored as a copy; when the service cannot be read,
 * the stored copy. Either way with the queued changes laid over it.
 */
async function readBoard<T>(
  name: string,
  get: () => Promise<T>,
  place: (answer: T) => BoardLists,
  pick: (lists: BoardLists) => T | undefined,
): Promise<T> {
  const layer = syncLayer();
  let answer: T;
  let reached = false;
  try {
    answer = await get();
    reached = true;
    void layer.storeCopy(name, answer);
  } catch (error) {
    const copy = await layer.readCopy<T>(name);
    if (copy === undefined) throw error;
    answer = copy;
  }
  const queued = await layer.queue.pending();
  if (queued.length === 0) return answer;
  // The service answers again: what waits for it can go now.
  if (reached) void layer.replay();
  // A task whose create still waits is recognised by its uid when the answer already has it.
  return pick(applyQueued(place(answer), queued)) ?? answer;
}

/** A week read; routine copies missed on earlier days show on today (also in a stored copy). */
export async function readWeek(weekStart: string | null): Promise<WeekBoard> {
  const week = await readBoard<WeekBoard>(
    `week:${weekStart ?? 'current'}`,
    () => serviceClient.get<WeekBoard>('/tasks/week', weekStart ? { start: weekStart } : undefined),
    (answer) => ({ week: answer, inbox: undefined }),
    (lists) => lists.week,
  );
  return missedOnToday(week, todayKey()) ?? week;
}

export function readInbox(): Promise<Task[]> {
  return readBoard<Task[]>(
    'inbox',
    () => serviceClient.get<Task[]>('/tasks/inbox'),
    (answer) => ({ week: undefined, inbox: answer }),
    (lists) => lists.inbox,
  );
}

/**
 * The shown week and the inbox, read while a session is held and every 15 seconds. Reads run
 * also while the system says offline, so that stored copies show; `weekUnavailable` tells a
 * week that neither the service nor a stored copy could give.
 */
export function useBoardQueries(weekKey: QueryKey, weekStart: string | null, signedIn: boolean) {
  const week = useQuery({
    queryKey: weekKey,
    queryFn: () => readWeek(weekStart),
    enabled: signedIn,
    refetchInterval: REFRESH_MS,
    networkMode: 'offlineFirst',
  });
  const inbox = useQuery({
    queryKey: queryKeys.inbox(),
    queryFn: readInbox,
    enabled: signedIn,
    refetchInterval: REFRESH_MS,
    networkMode: 'offlineFirst',
  });
  const weekUnavailable = week.data === undefined && (week.isError || week.failureCount > 0);
  return useMemo(
    () => ({ week: week.data, inbox: inbox.data, weekUnavailable }),
    [week.data, inbox.data, weekUnavailable],
  );
}
