import { MutationObserver } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queryClient, queryKeys } from './cache';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  queryClient.clear();
  vi.useRealTimers();
});

/** Calls of a function that fails `failures` times, then answers; each call's time in ms. */
function flaky(failures: number) {
  const started = Date.now();
  const calls: number[] = [];
  const fn = vi.fn(async () => {
    calls.push(Date.now() - started);
    if (calls.length <= failures) throw new Error('service unreachable');
    return 'answer';
  });
  return { fn, calls };
}

describe('server-state cache', () => {
  it('retries a failed read 1, 2 and 4 s later, then reports the failure', async () => {
    const read = flaky(Infinity);
    const outcome = queryClient.fetchQuery({ queryKey: ['always-failing'], queryFn: read.fn }).then(
      () => 'resolved',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(60_000);
    expect(read.calls).toEqual([0, 1000, 3000, 7000]);
    await expect(outcome).resolves.toBe('service unreachable');
  });

  it('answers a read that succeeds on a retry', async () => {
    const read = flaky(2);
    const outcome = queryClient.fetchQuery({ queryKey: ['flaky'], queryFn: read.fn });
    await vi.advanceTimersByTimeAsync(3000);
    await expect(outcome).resolves.toBe('answer');
    expect(read.calls).toEqual([0, 1000, 3000]);
  });

  it('never retries a write', async () => {
    const write = flaky(Infinity);
    const observer = new MutationObserver(queryClient, { mutationFn: write.fn });
    const outcome = observer.mutate().catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(outcome).resolves.toBe('service unreachable');
    expect(write.calls).toEqual([0]);
  });

  it('names keys the way the screens share them', () => {
    expect(queryKeys.week('2026-03-16')).toEqual(['week', '2026-03-16']);
    expect(queryKeys.taskHistory('a1')).toEqual(['task-history', 'a1']);
    expect(queryKeys.aiStatus()).toEqual(['ai-status']);
  });
});
