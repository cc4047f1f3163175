import { useQuery } from '@tanstack/react-query';
import { queryKeys, serviceClient } from '../../service';
import { applyQueued, syncLayer } from '../sync';
import type { Task } from '../types';
import type { LearnedEstimates } from './estimates';

// Both change slowly; a read now and then (and after the board's own changes) is enough.
const REFRESH_MS = 60_000;

/** The service's list with the queued changes laid over it, as the board's lists are. */
async function readLeftBehind(): Promise<Task[]> {
  const left = await serviceClient.get<Task[]>('/tasks/left-behind');
  const queued = await syncLayer().queue.pending();
  const lists = { week: undefined, inbox: undefined, leftBehind: left };
  return applyQueued(lists, queued).leftBehind ?? left;
}

/** The open tasks left on earlier days; none while signed out or unread. */
export function useLeftBehind(signedIn: boolean): Task[] {
  const read = useQuery({
    queryKey: queryKeys.leftBehind(),
    queryFn: readLeftBehind,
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
