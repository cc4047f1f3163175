import { test as base, expect, type Page } from '@playwright/test';
import { randomBytes } from 'node:crypto';
import { resolve } from 'node:path';
import { startService as startBoardService } from '../service.mjs';

// Each Playwright worker starts its own board service (../service.mjs) on a free loopback port
// with a fresh SQLite file, serving the web build, so pages and API share one origin.

const SERVER_BIN =
  process.env.QUORVIA_SERVER_BIN ?? resolve(__dirname, '../../build/debug/server/quorvia-server');
const WEB_ROOT = process.env.QUORVIA_WEB_ROOT ?? resolve(__dirname, '../../front/out');

export interface NewUser {
  email: string;
  password: string;
}

export interface SignedInUser extends NewUser {
  token: string;
  user: Record<string, unknown>;
}

export interface BoardService {
  /** e.g. http://127.0.0.1:40123 — pages live here, the API under /api. */
  baseURL: string;
  /** The SQLite database URL the service runs on (`sqlite:/tmp/…`). */
  db: string;
  /** The folder it serves under /downloads/ (empty at start). */
  downloadsDir: string;
  /** Makes an account with `quorvia-server user add`; emails are unique unless given. */
  createUser(options?: { email?: string; password?: string; name?: string }): NewUser;
  /** POST /api/auth/login-password. */
  login(email: string, password: string): Promise<{ token: string; user: Record<string, unknown> }>;
  /** A request to /api + path; resolves with the parsed body of a 2xx answer, throws otherwise. */
  api<T = unknown>(token: string | null, method: string, path: string, body?: unknown): Promise<T>;
}

let userCounter = 0;

async function startService(
  workerIndex: number,
): Promise<{ service: BoardService; close: () => Promise<void> }> {
  const running = await startBoardService({
    bin: SERVER_BIN,
    webRoot: WEB_ROOT,
    downloads: true,
    name: 'e2e',
    // Push subscriptions made in tests point at loopback fakes, never at a real push service.
    args: ['--push-allow-loopback'],
  });
  const service: BoardService = {
    baseURL: running.base,
    db: running.db,
    downloadsDir: running.downloadsDir!,
    createUser(options = {}) {
      userCounter += 1;
      return running.createUser({
        email:
          options.email ??
          `user-${workerIndex}-${userCounter}-${randomBytes(4).toString('hex')}@example.test`,
        password: options.password ?? `pw-${randomBytes(9).toString('base64url')}`,
        name: options.name,
      });
    },
    login: running.login,
    api: running.api,
  };
  return { service, close: running.close };
}

/** Puts a session into local storage once per tab, before the page's own scripts run. */
export async function seedSession(page: Page, token: string, user: Record<string, unknown>) {
  await page.addInitScript(
    ({ token, user }) => {
      // Only on the first document of the tab, so a later sign-out or 401 is not undone.
      if (sessionStorage.getItem('__quorvia_seeded')) return;
      sessionStorage.setItem('__quorvia_seeded', '1');
      localStorage.setItem('user_token', token);
      localStorage.setItem('user_info', JSON.stringify(user));
    },
    { token, user },
  );
}

export const test = base.extend<
  { signedInUser: SignedInUser; signedInPage: Page },
  { service: BoardService }
>({
  service: [
    async ({}, use, workerInfo) => {
      const { service, close } = await startService(workerInfo.workerIndex);
      await use(service);
      await close();
    },
    { scope: 'worker', timeout: 60_000 },
  ],
  baseURL: async ({ service }, use) => {
    await use(service.baseURL);
  },
  signedInUser: async ({ service }, use) => {
    const credentials = service.createUser({ name: 'Test User' });
    const { token, user } = await service.login(credentials.email, credentials.password);
    await use({ ...credentials, token, user });
  },
  signedInPage: async ({ page, signedInUser }, use) => {
    await seedSession(page, signedInUser.token, signedInUser.user);
    await use(page);
  },
});

export { expect };
