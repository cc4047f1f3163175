import { useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import type { QueryKey } from '@tanstack/react-query';
import { queryKeys, serviceClient } from '../service';
import type { Task, WeekBoard } from './types';

const REFRESH_MS = 15_000;

/** The shown week and the inbox, read while a session is held and every 15 seconds. */
export function useBoardQueries(weekKey: QueryKey, weekStart: string | null, signedIn: boolean) {
  const week = useQuery({
    queryKey: weekKey,
    queryFn: () =>
      serviceClient.get<WeekBoard>('/tasks/week', weekStart ? { start: weekStart } : undefined),
    enabled: signedIn,
    refetchInterval: REFRESH_MS,
  });
  const inbox = useQuery({
    queryKey: queryKeys.inbox(),
    queryFn: () => serviceClient.get<Task[]>('/tasks/inbox'),
    enabled: signedIn,
    refetchInterval: REFRESH_MS,
  });
  return useMemo(() => ({ week: week.data, inbox: inbox.data }), [week.data, inbox.data]);
}
