// Searching the person's tasks: the service's search, or, without it, the copies this device
// keeps, matched by the same normaliser and ranked by the same rule.
import { queryClient, queryKeys, ServiceError, serviceClient } from '../../service';
import { todayKey } from '../../ui';
import { syncLayer } from '../sync';
import { taskDayKey, type Task, type WeekBoard } from '../types';
import { findMatches, normaliseSearchText, type TextRange } from './normalize';

export type MatchField = 'title' | 'note' | 'cue' | 'step';

export interface SearchMatch extends TextRange {
  field: MatchField;
  step_id?: number;
}

export interface SearchHit {
  task: Task;
  matches: SearchMatch[];
}

export const SEARCH_LIMIT = 20;
/** What the service takes, after trimming. */
export const QUERY_MAX = 200;

export function searchService(q: string, signal?: AbortSignal): Promise<SearchHit[]> {
  return serviceClient
    .get<{ hits: SearchHit[] }>('/search', { q, limit: SEARCH_LIMIT }, { signal })
    .then((answer) => answer.hits);
}

/** The service could not be reached (as opposed to answering with a refusal). */
export function unreachable(error: unknown): boolean {
  return error instanceof ServiceError && error.noResponse;
}

function isTask(value: unknown): value is Task {
  return typeof value === 'object' && value !== null && typeof (value as Task).uid === 'string';
}

/** The tasks in a stored or cached answer: a week, or a list (the inbox, the left-behind). */
function tasksOf(answer: unknown): Task[] {
  if (Array.isArray(answer)) return answer.filter(isTask);
  const days = (answer as Partial<WeekBoard> | null)?.days;
  if (!Array.isArray(days)) return [];
  return days.flatMap((d) => [...(d.important ?? []), ...(d.regular ?? [])]).filter(isTask);
}

/** Every task this device holds: the stored copies, then what the page has read since. */
export async function storedTasks(): Promise<Task[]> {
  const byUid = new Map<string, Task>();
  const add = (answer: unknown) => tasksOf(answer).forEach((t) => byUid.set(t.uid, t));
  (await syncLayer().storedAnswers()).forEach(add);
  for (const key of [queryKeys.weeks(), queryKeys.inbox(), queryKeys.leftBehind()]) {
    for (const [, data] of queryClient.getQueriesData({ queryKey: key })) add(data);
  }
  return [...byUid.values()];
}

function dayDistance(day: string, today: string): number {
  return Math.abs(Date.parse(day) - Date.parse(today)) / 86_400_000;
}

/** Open before done; nearest to today first, the inbox after dated tasks; then newest. */
export function rankHits(hits: SearchHit[], today: string): SearchHit[] {
  const key = (t: Task) => {
    const day = taskDayKey(t);
    return [
      t.status === 'DONE' ? 1 : 0,
      day === null ? Infinity : dayDistance(day, today),
      -Date.parse(t.created_at),
    ];
  };
  return [...hits].sort((a, b) => {
    const ka = key(a.task);
    const kb = key(b.task);
    for (let i = 0; i < ka.length; i++) {
      if (ka[i] !== kb[i]) return (ka[i] ?? 0) < (kb[i] ?? 0) ? -1 : 1;
    }
    return 0;
  });
}

export function matchTask(task: Task, normalisedQuery: string): SearchMatch[] {
  const matches: SearchMatch[] = [];
  const look = (field: MatchField, text: string | null | undefined, step_id?: number) => {
    if (!text) return;
    for (const r of findMatches(text, normalisedQuery)) {
      matches.push(step_id === undefined ? { field, ...r } : { field, step_id, ...r });
    }
  };
  look('title', task.title);
  look('note', task.note);
  look('cue', task.cue);
  for (const step of task.steps ?? []) look('step', step.title, step.id);
  return matches;
}

export function searchTasks(tasks: Task[], q: string, today = todayKey()): SearchHit[] {
  const query = normaliseSearchText(q.trim());
  if (query === '') return [];
  const hits = tasks.flatMap((task) => {
    const matches = matchTask(task, query);
    return matches.length > 0 ? [{ task, matches }] : [];
  });
  return rankHits(hits, today).slice(0, SEARCH_LIMIT);
}

export type HitGroup = 'Open' | 'Inbox' | 'Done';

export function groupOf(task: Task): HitGroup {
  if (task.status === 'DONE') return 'Done';
  return task.status === 'INBOX' || taskDayKey(task) === null ? 'Inbox' : 'Open';
}

/** The hits in their groups, each group in the order the hits came. */
export function groupHits(hits: SearchHit[]): { group: HitGroup; hits: SearchHit[] }[] {
  return (['Open', 'Inbox', 'Done'] as const)
    .map((group) => ({ group, hits: hits.filter((h) => groupOf(h.task) === group) }))
    .filter((g) => g.hits.length > 0);
}
