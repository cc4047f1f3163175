import type { Locator, Page, Request } from '@playwright/test';
import { expect, type BoardService, type SignedInUser } from '../fixtures';

export const NARROW = { width: 420, height: 620 };
export const WIDE = { width: 1280, height: 800 };

/** Today as the board counts it: the UTC date. */
export function todayKey(now = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export function shiftKey(key: string, days: number): string {
  const d = new Date(`${key}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

export interface SeededTask {
  id: number;
  uid: string;
  title: string;
  day: string | null;
  position: number;
}

export function seeder(service: BoardService, user: SignedInUser) {
  return {
    task(
      title: string,
      fields: { day?: string | null; is_important?: boolean; type?: string } = {},
    ) {
      const body: Record<string, unknown> = { title, is_important: false, type: 'TASK', ...fields };
      if (body.day === undefined) body.day = todayKey();
      if (body.day === null) delete body.day;
      return service.api<SeededTask>(user.token, 'POST', '/tasks', body);
    },
    api: <T = unknown>(method: string, path: string, body?: unknown) =>
      service.api<T>(user.token, method, path, body),
  };
}

/** Opens the board and waits until the shown day's column is there. */
export async function openBoard(page: Page, path = '/app'): Promise<Locator> {
  await page.goto(path);
  const list = page.getByRole('button', { name: 'Add here' });
  await expect(list).toBeVisible({ timeout: 15_000 });
  return page.locator('section').filter({ has: list });
}

/** The open task cards of the shown day, in screen order. */
export function openCards(page: Page): Locator {
  return page.getByRole('list', { name: 'Open tasks' }).locator('li');
}

export function card(scope: Page | Locator, title: string): Locator {
  return scope.locator('li').filter({ hasText: title });
}

/** Collects the requests a page sends to the service that match a method and path pattern. */
export function watchRequests(page: Page, method: string, path: RegExp): Request[] {
  const seen: Request[] = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (request.method() === method && path.test(url.pathname)) seen.push(request);
  });
  return seen;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** The board's Gregorian label of a day key, e.g. "Mon 14 Dec". */
export function gregorianLabel(key: string): string {
  const d = new Date(`${key}T00:00:00Z`);
  return `${WEEKDAYS[d.getUTCDay()]} ${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]}`;
}
