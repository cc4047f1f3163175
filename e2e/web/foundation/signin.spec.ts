import type { Page } from '@playwright/test';
import { test, expect } from '../fixtures';

/** Holds back every script but the page's entry and what it imports statically, as a slow
 *  phone would: the stored form is on screen and usable, React is not running. */
async function holdTheApp(page: Page): Promise<() => void> {
  const html = await (await page.request.get('/auth')).text();
  const entry = html.match(/<script type="module"[^>]*\ssrc="([^"]+)"/)?.[1];
  if (!entry) throw new Error('the sign-in page names no entry script');
  const entryText = await (await page.request.get(entry)).text();
  const allowed = new Set([
    entry,
    ...[...entryText.matchAll(/from\s*"\.\/([^"]+\.js)"/g)].map((m) => `/assets/${m[1]}`),
  ]);
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/assets/*.js', async (route) => {
    if (!allowed.has(new URL(route.request().url()).pathname)) await released;
    await route.continue();
  });
  return release;
}

test.describe('signing in with email and password', () => {
  test('a new user signs in and lands on the board; a reload keeps the session', async ({
    page,
    service,
  }) => {
    const { email, password } = service.createUser({ name: 'Mina' });
    await page.goto('/auth');
    await page.getByPlaceholder('Email').fill(`  ${email} `);
    await page.getByPlaceholder('Password').fill(password);
    await page.getByRole('button', { name: 'Sign in' }).click();

    await expect(page).toHaveURL(/\/app$/);
    const token = await page.evaluate(() => localStorage.getItem('user_token'));
    expect(token).toBeTruthy();

    await page.reload();
    await expect(page).toHaveURL(/\/app$/);
    expect(await page.evaluate(() => localStorage.getItem('user_token'))).toBe(token);
    await expect(page.getByRole('status', { name: 'Loading' })).toHaveCount(0);
  });

  test("a wrong password shows the service's own sentence and keeps the fields", async ({
    page,
    service,
  }) => {
    const { email } = service.createUser();
    const answer = await fetch(`${service.baseURL}/api/auth/login-password`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password: 'not-the-password' }),
    });
    expect(answer.status).not.toBe(401);
    const { message } = (await answer.json()) as { message: string };

    await page.goto('/auth');
    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill('also-wrong');
    await page.getByRole('button', { name: 'Sign in' }).click();

    await expect(page.getByRole('alert')).toHaveText(message);
    await expect(page).toHaveURL(/\/auth$/);
    await expect(page.getByPlaceholder('Email')).toHaveValue(email);
  });

  // The next click must land on the field it aims at.
  test('the error appears without moving the fields', async ({ page, service }) => {
    const { email } = service.createUser();
    await page.goto('/auth');
    const at = async () => ({
      email: await page.getByPlaceholder('Email').boundingBox(),
      password: await page.getByPlaceholder('Password').boundingBox(),
      button: await page.getByRole('button', { name: 'Sign in' }).boundingBox(),
    });
    const before = await at();
    // Nor is a line kept for it above the fields: no blank gap under the heading.
    const heading = await page.getByText('Sign in to continue').boundingBox();
    expect(before.email!.y - (heading!.y + heading!.height)).toBeLessThan(48);
    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill('also-wrong');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect(page.getByRole('alert')).toBeVisible();
    expect(await at()).toEqual(before);
  });

  test('a Persian message in the error box reads right to left', async ({ page }) => {
    // The service words its messages in English; this one is swapped in to check the layout.
    await page.route('**/api/auth/login-password', (route) =>
      route.fulfill({
        status: 400,
        contentType: 'application/json',
        body: JSON.stringify({ message: 'ایمیل یا رمز عبور اشتباه است.' }),
      }),
    );
    await page.goto('/auth');
    await page.getByPlaceholder('Email').fill('someone@example.test');
    await page.getByPlaceholder('Password').fill('x');
    await page.getByRole('button', { name: 'Sign in' }).click();

    const box = page.getByRole('alert');
    await expect(box).toHaveText('ایمیل یا رمز عبور اشتباه است.');
    expect(await box.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
  });
});

test.describe('the stored sign-in form before the script has taken over', () => {
  test('what was typed ahead stays and is what the form sends', async ({ page, service }) => {
    const { email, password } = service.createUser();
    const release = await holdTheApp(page);
    // Not waiting for the load event, which a held script may hold back too.
    await page.goto('/auth', { waitUntil: 'commit' });
    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill(password);
    release();
    // React marks the root once it has taken over the stored markup.
    await expect
      .poll(() =>
        page.evaluate(() =>
          Object.keys(document.getElementById('root') ?? {}).some((k) =>
            k.startsWith('__reactContainer'),
          ),
        ),
      )
      .toBe(true);
    await expect(page.getByPlaceholder('Email')).toHaveValue(email);
    await expect(page.getByPlaceholder('Password')).toHaveValue(password);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expect(page).toHaveURL(/\/app$/);
  });

  test('a form sent ahead is held, never loads its address, and is sent once the page is live', async ({
    page,
    service,
  }) => {
    const { email, password } = service.createUser();
    const release = await holdTheApp(page);
    const documents: string[] = [];
    page.on('request', (r) => {
      if (r.resourceType() === 'document') documents.push(`${r.method()} ${r.url()}`);
    });
    await page.goto('/auth', { waitUntil: 'commit' });
    await page.getByPlaceholder('Email').fill(email);
    await page.getByPlaceholder('Password').fill(password);
    await page.getByPlaceholder('Password').press('Enter');
    release();
    await expect(page).toHaveURL(/\/app$/);
    expect(documents).toHaveLength(1);
    expect(documents[0]).toMatch(/^GET .*\/auth$/);
  });
});

test.describe('route guards', () => {
  test('/auth with a stored token replaces itself by /app', async ({ signedInPage: page }) => {
    await page.goto('/');
    await page.goto('/auth');
    await expect(page).toHaveURL(/\/app$/);
    await page.goBack();
    await expect(page).toHaveURL(/\/$/);
  });

  for (const path of ['/app', '/app/profile', '/app/vault']) {
    test(`${path} without a session goes to the sign-in screen`, async ({ page }) => {
      await page.goto(path);
      await expect(page).toHaveURL(/\/auth$/);
      await expect(page.getByPlaceholder('Email')).toBeVisible();
    });
  }

  test('a revoked session sends the next request to /auth', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    await page.goto('/app');
    await expect(page.getByRole('status', { name: 'Loading' })).toHaveCount(0);

    // Sign this session out from elsewhere, as the profile screen of another device would.
    const sessions = await service.api<{ id: number | string; is_current: boolean }[]>(
      signedInUser.token,
      'GET',
      '/auth/sessions',
    );
    const current = sessions.find((s) => s.is_current);
    expect(current).toBeTruthy();
    await service.api(signedInUser.token, 'DELETE', `/auth/sessions/${current!.id}`);

    // A request the page makes on its own (a refresh of the board) may meet the 401 first and
    // move the page to /auth while it reloads; either way it must end there.
    await page.reload().catch((e: Error) => expect(e.message).toContain('ERR_ABORTED'));
    await expect(page).toHaveURL(/\/auth$/);
    expect(await page.evaluate(() => localStorage.getItem('user_token'))).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem('user_info'))).toBeNull();
    await expect(page.getByPlaceholder('Email')).toHaveValue('');
  });
});
