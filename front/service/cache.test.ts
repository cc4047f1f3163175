import { describe, expect, it } from 'vitest';
import { queryClient, queryKeys } from './cache';

describe('server-state cache defaults', () => {
  it('treats data as stale at once, keeps it 5 minutes, retries reads 1, 2 and 4 s apart', () => {
    const queries = queryClient.getDefaultOptions().queries!;
    expect(queries).toMatchObject({
      staleTime: 0,
      gcTime: 300_000,
      retry: 3,
      refetchOnWindowFocus: true,
      refetchOnReconnect: true,
      networkMode: 'online',
    });
    const delay = queries.retryDelay as (n: number, e: Error) => number;
    expect([0, 1, 2].map((n) => delay(n, new Error()))).toEqual([1000, 2000, 4000]);
  });

  it('never retries writes', () => {
    expect(queryClient.getDefaultOptions().mutations).toMatchObject({ retry: false });
  });

  it('names keys the way the screens share them', () => {
    expect(queryKeys.week('2026-03-16')).toEqual(['week', '2026-03-16']);
    expect(queryKeys.taskHistory(7)).toEqual(['task-history', 7]);
    expect(queryKeys.aiStatus()).toEqual(['ai-status']);
  });
});
