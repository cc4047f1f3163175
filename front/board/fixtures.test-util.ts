// Small builders for board tests.
import { vi } from 'vitest';
import type { BoardDay, Task, WeekBoard } from './types';

/** The uid the builder gives task `id`: readable in a failing case, and a real UUID. */
export function uidOf(id: number): string {
  return `00000000-0000-4000-8000-${String(id).padStart(12, '0')}`;
}

export function task(id: number, fields: Partial<Task> = {}): Task {
  return {
    id,
    uid: uidOf(id),
    title: `Task ${id}`,
    note: null,
    day: '2026-12-14',
    is_important: false,
    type: 'TASK',
    category_id: null,
    category: null,
    estimate_min: null,
    status: 'TODO',
    position: 0,
    migrated_count: 0,
    started_at: null,
    start_count: 0,
    completed_at: null,
    created_at: '2026-12-10T08:00:00.000Z',
    ...fields,
  };
}

export function day(date: string, important: Task[] = [], regular: Task[] = []): BoardDay {
  return { date, important, regular };
}

/** A week of seven days from 12 Dec 2026 (a Saturday), with the given days laid over. */
export function week(
  days: Record<string, Partial<BoardDay>> = {},
  start = '2026-12-12',
): WeekBoard {
  const [y, m, d] = start.split('-').map(Number) as [number, number, number];
  return {
    week_start: start,
    days: Array.from({ length: 7 }, (_, i) => {
      const date = new Date(Date.UTC(y, m - 1, d + i)).toISOString().slice(0, 10);
      return { ...day(date), ...days[date] };
    }),
  };
}

export function ids(list: Task[] | undefined): number[] {
  return (list ?? []).map((t) => t.id);
}

export interface Sent {
  method: string;
  path: string;
  body: unknown;
  idempotencyKey?: string;
}

export type FakeAnswer =
  { status: number; body?: unknown; headers?: Record<string, string> } | 'no-answer';

/**
 * The service is the boundary here; page tests run the same paths against the real one.
 * Records every request (the Idempotency-Key too, when one was sent).
 */
export function fakeService(answer: (req: Sent) => FakeAnswer) {
  const sent: Sent[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const req: Sent = {
      method: init.method ?? 'GET',
      path: new URL(url).pathname.replace(/^\/api/, ''),
      body: init.body ? JSON.parse(String(init.body)) : undefined,
    };
    const key = (init.headers as Record<string, string> | undefined)?.['Idempotency-Key'];
    if (key) req.idempotencyKey = key;
    sent.push(req);
    const out = answer(req);
    if (out === 'no-answer') throw new TypeError('Failed to fetch');
    return new Response(out.body === undefined ? '' : JSON.stringify(out.body), {
      status: out.status,
      headers: out.headers,
    });
  });
  return sent;
}
