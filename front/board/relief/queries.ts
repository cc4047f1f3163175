import { useQuery } from '@tanstack/react-query';
import { queryKeys, serviceClient } from '../../service';
import type { Task } from '../types';
import type { LearnedEstimates } from './estimates';

// Both change slowly; a read now and then (and after the board's own changes) is enough.
const REFRESH_MS = 60_000;

/** The open tasks left on earlier days; none while signed out or unread. */
export function useLeftBehind(signedIn: boolean): Task[] {
  const read = useQuery({
    queryKey: queryKeys.leftBehind(),
    queryFn: () => serviceClient.get<Task[]>('/tasks/left-behind'),
    enabled: signedIn,
    refetchInterval: REFRESH_MS,
  });
  return read.data ?? NONE;
}
const NONE: Task[] = [];

/** What the user's own history has learned; undefined until read (then nothing is shown). */
export function useEstimates(signedIn: boolean): LearnedEstimates | undefined {
  const read = useQuery({
    queryKey: queryKeys.estimates(),
    queryFn: () => serviceClient.get<LearnedEstimates>('/insights/estimates'),
    enabled: signedIn,
    refetchInterval: REFRESH_MS,
  });
  return read.data;
}
