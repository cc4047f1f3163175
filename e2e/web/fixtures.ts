import { test as base, expect, type Page } from '@playwright/test';
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

// Each Playwright worker starts its own board service on a free loopback port with a fresh
// SQLite file, serving the web build, so pages and API share one origin.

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

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      probe.close(() => resolvePort(port));
    });
  });
}

async function waitForHealth(baseURL: string, child: ChildProcess, log: () => string) {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) {
      throw new Error(
        `quorvia-server exited with ${child.exitCode} before it was ready:\n${log()}`,
      );
    }
    try {
      const answer = await fetch(`${baseURL}/api/health`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`quorvia-server did not answer /api/health within 20 s:\n${log()}`);
}

function stop(child: ChildProcess): Promise<void> {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const killer = setTimeout(() => child.kill('SIGKILL'), 5_000);
    child.once('exit', () => {
      clearTimeout(killer);
      done();
    });
    child.kill('SIGTERM');
  });
}

let userCounter = 0;

async function startService(
  workerIndex: number,
): Promise<{ service: BoardService; close: () => Promise<void> }> {
  const dir = mkdtempSync(join(tmpdir(), 'quorvia-e2e-'));
  const db = `sqlite:${join(dir, 'quorvia.db')}`;
  const downloadsDir = join(dir, 'downloads');
  mkdirSync(downloadsDir);
  let lastError: unknown;
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const baseURL = `http://127.0.0.1:${port}`;
    const child = spawn(
      SERVER_BIN,
      [
        'serve',
        '--listen',
        `127.0.0.1:${port}`,
        '--db',
        db,
        '--web-root',
        WEB_ROOT,
        '--downloads-dir',
        downloadsDir,
        // Kept with the run's database, never in the tester's own data folder.
        '--vapid-key-file',
        join(dir, 'vapid.key'),
        // Push subscriptions made in tests point at loopback fakes, never at a real push service.
        '--push-allow-loopback',
      ],
      { stdio: ['ignore', 'ignore', 'pipe'] },
    );
    let output = '';
    child.stderr?.on('data', (chunk: Buffer) => {
      output = (output + chunk.toString()).slice(-8_000);
    });
    child.on('error', (error) => {
      output += `\n${String(error)}`;
    });
    try {
      await waitForHealth(baseURL, child, () => output);
    } catch (error) {
      lastError = error;
      await stop(child);
      continue; // most likely the port was taken between probing and binding
    }

    const api: BoardService['api'] = async <T>(
      token: string | null,
      method: string,
      path: string,
      body?: unknown,
    ) => {
      const headers: Record<string, string> = { Accept: 'application/json' };
      if (body !== undefined) headers['Content-Type'] = 'application/json';
      if (token) headers.Authorization = `Bearer ${token}`;
      const answer = await fetch(`${baseURL}/api${path}`, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await answer.text();
      const parsed: unknown = text ? JSON.parse(text) : undefined;
      if (!answer.ok) throw new Error(`${method} ${path} answered ${answer.status}: ${text}`);
      return parsed as T;
    };

    const service: BoardService = {
      baseURL,
      db,
      downloadsDir,
      createUser(options = {}) {
        userCounter += 1;
        const email =
          options.email ??
          `user-${workerIndex}-${userCounter}-${randomBytes(4).toString('hex')}@example.test`;
        const password = options.password ?? `pw-${randomBytes(9).toString('base64url')}`;
        const args = ['user', 'add', '--email', email, '--db', db];
        if (options.name !== undefined) args.push('--name', options.name);
        const result = spawnSync(SERVER_BIN, args, {
          input: `${password}\n`,
          encoding: 'utf8',
        });
        if (result.status !== 0) {
          throw new Error(`user add failed (${result.status}): ${result.stderr}${result.stdout}`);
        }
        return { email, password };
      },
      async login(email, password) {
        const answer = await api<{
          access_token: string;
          user: Record<string, unknown>;
        }>(null, 'POST', '/auth/login-password', { email, password });
        return { token: answer.access_token, user: answer.user };
      },
      api,
    };
    return {
      service,
      close: async () => {
        await stop(child);
        rmSync(dir, { recursive: true, force: true });
      },
    };
  }
  rmSync(dir, { recursive: true, force: true });
  throw lastError;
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
