import type { Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { axeFindings } from '../axe';
import { expect, test, type BoardService, type SignedInUser } from '../fixtures';

async function openProfile(page: Page, tab?: string) {
  await page.goto('/app/profile');
  await expect(page.getByRole('heading', { name: 'Profile' })).toBeVisible();
  if (tab) await page.getByRole('tab', { name: tab }).click();
}

// The browser of a phone the user also signed in on.
const PHONE =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8; wv) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36';

/** A sign-in from another device, named by its user agent. */
async function signInElsewhere(service: BoardService, user: SignedInUser, userAgent: string) {
  const answer = await fetch(`${service.baseURL}/api/auth/login-password`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'User-Agent': userAgent },
    body: JSON.stringify({ email: user.email, password: user.password }),
  });
  expect(answer.status).toBe(200);
  return ((await answer.json()) as { access_token: string }).access_token;
}

async function status(service: BoardService, token: string, path: string) {
  const answer = await fetch(`${service.baseURL}/api${path}`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  return answer.status;
}

test.describe('profile: general', () => {
  test('edits reach the service; an empty slots field blocks saving', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    await openProfile(page);
    const patches: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PATCH' && r.url().endsWith('/api/auth/profile')) patches.push(r.url());
    });
    // A fresh account starts on Saturday.
    await expect(page.getByLabel('Week starts on')).toHaveValue('6');

    const slots = page.getByLabel('Important slots per day');
    await slots.fill('');
    await expect(slots).toHaveValue('0');
    await page.getByRole('button', { name: 'Save' }).click();
    expect(await slots.evaluate((el: HTMLInputElement) => el.validity.valid)).toBe(false);
    expect(patches).toEqual([]);

    await page.getByLabel('Name').fill('  Sara ');
    await slots.fill('2');
    await page.getByRole('button', { name: 'jalali' }).click();
    await page.getByLabel('Week starts on').selectOption('Monday');
    await page.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByRole('button', { name: 'Saved ✓' })).toBeVisible();
    expect(patches).toHaveLength(1);

    const { user } = await service.login(signedInUser.email, signedInUser.password);
    expect(user).toMatchObject({
      name: '  Sara ',
      important_slots: 2,
      calendar: 'jalali',
      week_start_day: 1,
    });
    // The board reads the same record: its header greets by the new name.
    await page.getByRole('link', { name: 'Back to board' }).click();
    await expect(page.getByText('Hi Sara')).toBeVisible();
  });
});

test.describe('profile: security', () => {
  test('changing the password: checked on the screen, then by the service', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const phone = await signInElsewhere(service, signedInUser, PHONE);
    await openProfile(page, 'Security');
    await expect(page.getByRole('listitem')).toHaveCount(2);
    const sent: string[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/auth/set-password')) sent.push(r.postData() ?? '');
    });
    await page.getByRole('button', { name: 'Change password' }).click();
    await expect(page.getByPlaceholder('Current password')).toBeFocused();
    await page.getByPlaceholder('Current password').fill(signedInUser.password);
    await page.getByPlaceholder('New password (at least 8 characters)').fill('seven77');
    await page.getByRole('button', { name: 'Save password' }).click();
    await expect(page.getByText('Password must be at least 8 characters.')).toBeVisible();
    expect(sent).toEqual([]);

    await page.getByPlaceholder('Current password').fill('not my password');
    await page.getByPlaceholder('New password (at least 8 characters)').fill('a much better one');
    await page.getByRole('button', { name: 'Save password' }).click();
    await expect(page.getByRole('alert')).not.toHaveText(/Couldn't set a password/);
    await expect(page.getByRole('alert')).toBeVisible();
    expect(sent).toHaveLength(1);

    await page.getByPlaceholder('Current password').fill(signedInUser.password);
    await page.getByRole('button', { name: 'Save password' }).click();
    await expect(page.getByRole('button', { name: 'Saved' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Change password' })).toBeVisible();
    expect(JSON.parse(sent[1]!)).toEqual({
      password: 'a much better one',
      current_password: signedInUser.password,
    });
    // A new password signs every other device out, and the list says so.
    await expect(page.getByRole('listitem')).toHaveCount(1);
    await expect(page.getByRole('listitem')).toContainText('This device');
    expect(await status(service, phone, '/auth/sessions')).toBe(401);
    await service.login(signedInUser.email, 'a much better one');
    // The page kept working on the new token it was given.
    await page.reload();
    await expect(page.getByRole('heading', { name: 'Profile' })).toBeVisible();
    await expect(page).toHaveURL(/\/app\/profile$/);
  });

  test('a Google-only account sets a first password with the typed email, trimmed', async ({
    page,
    signedInUser,
  }) => {
    // The record says no password and no email; the service, which knows better, answers.
    await page.addInitScript(
      ({ token, user }) => {
        localStorage.setItem('user_token', token);
        localStorage.setItem('user_info', JSON.stringify(user));
      },
      {
        token: signedInUser.token,
        user: { ...signedInUser.user, has_password: false, email: null },
      },
    );
    await openProfile(page);
    // The Security tab carries its marker while no password is set.
    await expect(
      page.getByRole('tab', { name: 'Security' }).locator('span.bg-amber-500'),
    ).toHaveCount(1);
    await page.getByRole('tab', { name: 'Security' }).click();
    await expect(page.getByText("You haven't set a password yet")).toBeVisible();
    await page.getByRole('button', { name: 'Set a password' }).click();
    const request = page.waitForRequest((r) => r.url().endsWith('/api/auth/set-password'));
    await page.getByPlaceholder('Email').fill('  first@example.test  ');
    await page.getByPlaceholder('New password (at least 8 characters)').fill('long enough');
    await page.getByRole('button', { name: 'Save password' }).click();
    expect(JSON.parse((await request).postData()!)).toEqual({
      password: 'long enough',
      email: 'first@example.test',
    });
    // Cancel keeps what was typed, and the service's refusal.
    const refusal = await page.getByRole('alert').textContent();
    expect(refusal).not.toBe("Couldn't set a password. Try again.");
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Set a password' }).click();
    await expect(page.getByPlaceholder('Email')).toHaveValue('first@example.test');
    await expect(page.getByRole('alert')).toHaveText(refusal!);
  });

  test('devices are named; another one is signed out, this one never offered', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const phone = await signInElsewhere(service, signedInUser, PHONE);
    const laptop = await signInElsewhere(
      service,
      signedInUser,
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0',
    );
    // Someone else's devices are never listed.
    const other = service.createUser();
    const { token: otherToken } = await service.login(other.email, other.password);

    await openProfile(page, 'Security');
    const rows = page.getByRole('listitem');
    await expect(rows).toHaveCount(3);
    await expect(rows.filter({ hasText: 'This device' })).toHaveCount(1);
    await expect(
      rows.filter({ hasText: 'This device' }).getByRole('button', { name: 'Sign out this device' }),
    ).toHaveCount(0);
    await expect(rows.filter({ hasText: 'Android app' })).toHaveCount(1);
    const edge = rows.filter({ hasText: 'Edge on Windows' });
    await expect(edge).toContainText('Last active');

    await edge.getByRole('button', { name: 'Sign out this device' }).click();
    await expect(rows).toHaveCount(2);
    await expect(rows.filter({ hasText: 'Edge on Windows' })).toHaveCount(0);
    expect(await status(service, laptop, '/auth/sessions')).toBe(401);
    expect(await status(service, phone, '/auth/sessions')).toBe(200);
    expect(await status(service, otherToken, '/auth/sessions')).toBe(200);
  });
});

test.describe('profile: categories', () => {
  test('at most five; names are trimmed; deleting leaves its tasks uncategorised', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    await openProfile(page, 'Categories');
    await expect(page.getByText('No categories yet')).toBeVisible();
    const names = ['Work', 'Errands', 'Home', 'خانه', 'Study'];
    for (const [i, name] of names.entries()) {
      await page.getByRole('button', { name: 'Add', exact: true }).click();
      const add = page.getByRole('button', { name: 'Add category' });
      await page.getByPlaceholder('Category name').fill('   ');
      await page.getByRole('button', { name: 'Heart', exact: true }).click();
      await expect(add).toBeDisabled();
      await page.getByPlaceholder('Category name').fill(`  ${name}  `);
      await page
        .getByRole('button', {
          name: ['Briefcase', 'Home', 'Car', 'Leaf', 'Code'][i]!,
          exact: true,
        })
        .click();
      await add.click();
      await expect(page.getByRole('button', { name: `Delete ${name}` })).toBeVisible();
    }
    await expect(page.getByRole('button', { name: 'Add', exact: true })).toHaveCount(0);
    const stored = await service.api<{ id: number; name: string }[]>(
      signedInUser.token,
      'GET',
      '/categories',
    );
    expect(stored.map((c) => c.name)).toEqual(names);

    const work = stored[0]!;
    const task = await service.api<{ id: number }>(signedInUser.token, 'POST', '/tasks', {
      title: 'File the report',
      category_id: work.id,
    });
    await page.getByRole('button', { name: 'Delete Work' }).click();
    await expect(page.getByRole('button', { name: 'Delete Work' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: 'Add', exact: true })).toBeVisible();
    const inbox = await service.api<{ id: number; category_id: number | null }[]>(
      signedInUser.token,
      'GET',
      '/tasks/inbox',
    );
    expect(inbox.find((t) => t.id === task.id)).toMatchObject({ category_id: null });
  });
});

test.describe('profile: notifications', () => {
  test('the switch subscribes this device at the service and unsubscribes it again', async ({
    signedInPage: page,
    signedInUser,
    service,
    context,
    baseURL,
  }) => {
    await context.grantPermissions(['notifications'], { origin: baseURL });
    // The browser's push service is out of reach: the platform's subscribe hands back a
    // subscription with a real P-256 key and a loopback address nobody is asked to answer.
    await page.addInitScript(() => {
      let current: PushSubscription | null = null;
      const b64url = (bytes: ArrayBuffer) =>
        btoa(String.fromCharCode(...new Uint8Array(bytes)))
          .replace(/\+/g, '-')
          .replace(/\//g, '_')
          .replace(/=+$/, '');
      PushManager.prototype.getSubscription = async () => current;
      PushManager.prototype.subscribe = async (options?: PushSubscriptionOptionsInit) => {
        const key = options?.applicationServerKey as Uint8Array;
        (window as unknown as { __serverKeyLength: number }).__serverKeyLength = key.byteLength;
        const pair = await crypto.subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, [
          'deriveBits',
        ]);
        const raw = await crypto.subtle.exportKey('raw', pair.publicKey);
        const endpoint = `http://127.0.0.1:9/push/${crypto.randomUUID()}`;
        const keys = {
          p256dh: b64url(raw),
          auth: b64url(crypto.getRandomValues(new Uint8Array(16)).buffer),
        };
        current = {
          endpoint,
          toJSON: () => ({ endpoint, keys }),
          unsubscribe: async () => {
            current = null;
            return true;
          },
        } as unknown as PushSubscription;
        return current;
      };
    });
    await openProfile(page, 'Notifications');
    await expect(
      page.getByText('Get a push reminder on this device — no separate app or account needed.'),
    ).toBeVisible();
    const button = page.getByRole('button', { name: 'Enable notifications' });
    const posted = page.waitForResponse((r) => r.url().endsWith('/api/push/subscribe'));
    await button.click();
    expect((await posted).status()).toBe(201);
    await expect(page.getByRole('button', { name: 'Notifications on' })).toBeVisible();
    // The service's public key arrived whole: 65 bytes of an uncompressed P-256 point.
    expect(
      await page.evaluate(
        () => (window as unknown as { __serverKeyLength: number }).__serverKeyLength,
      ),
    ).toBe(65);

    const endpoint = () =>
      page.evaluate(async () => {
        const reg = await navigator.serviceWorker.ready;
        return (await reg.pushManager.getSubscription())!.endpoint;
      });
    const forget = async (address: string) =>
      (
        await fetch(
          `${service.baseURL}/api/push/subscribe?endpoint=${encodeURIComponent(address)}`,
          { method: 'DELETE', headers: { Authorization: `Bearer ${signedInUser.token}` } },
        )
      ).status;
    const turnOff = async () => {
      const deleted = page.waitForResponse(
        (r) =>
          r.request().method() === 'DELETE' && r.url().includes('/api/push/subscribe?endpoint='),
      );
      await page.getByRole('button', { name: 'Notifications on' }).click();
      await expect(page.getByRole('button', { name: 'Enable notifications' })).toBeVisible();
      await expect(page.getByRole('alert')).toHaveCount(0);
      return (await deleted).status();
    };

    const first = await endpoint();
    expect(await turnOff()).toBe(200);
    expect(await forget(first)).toBe(404); // the switch removed it from the service

    // The service may drop a subscription on its own (the push service said it was gone):
    // turning off still works instead of leaving the switch stuck on.
    await page.getByRole('button', { name: 'Enable notifications' }).click();
    await expect(page.getByRole('button', { name: 'Notifications on' })).toBeVisible();
    expect(await forget(await endpoint())).toBe(200);
    expect(await turnOff()).toBe(404);
    expect(
      await page.evaluate(async () => {
        const reg = await navigator.serviceWorker.ready;
        return reg.pushManager.getSubscription();
      }),
    ).toBeNull();
  });

  test('a refused permission sends nothing and says so', async ({
    signedInPage: page,
    context,
  }) => {
    await context.clearPermissions();
    await page.addInitScript(() => {
      Notification.requestPermission = async () => 'denied';
    });
    const sent: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/api/push/')) sent.push(r.url());
    });
    await openProfile(page, 'Notifications');
    await page.getByRole('button', { name: 'Enable notifications' }).click();
    await expect(
      page.getByText("Couldn't change notification settings. Check your browser permission."),
    ).toBeVisible();
    await expect(page.getByRole('button', { name: 'Enable notifications' })).toBeEnabled();
    expect(sent).toEqual([]);
  });

  test('inside the desktop host the tab says how reminders arrive instead of waiting', async ({
    signedInPage: page,
  }) => {
    await page.addInitScript(() => {
      (window as unknown as { __QUORVIA__: unknown }).__QUORVIA__ = {
        invoke: () => Promise.reject(new Error('not in this test')),
      };
    });
    await openProfile(page, 'Notifications');
    await expect(
      page.getByText(
        'In the desktop app, reminders show as desktop notifications while its window is open.',
      ),
    ).toBeVisible();
    await expect(page.getByRole('button', { name: /Checking|notifications/ })).toHaveCount(0);
  });
});

test.describe('profile: export', () => {
  test('downloads the board as JSON and the open dated tasks as iCalendar, dated', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const today = new Date().toISOString().slice(0, 10);
    await service.api(signedInUser.token, 'POST', '/tasks', { title: 'Dentist, 3pm', day: today });
    await service.api(signedInUser.token, 'POST', '/tasks', { title: 'Someday maybe' });
    const other = service.createUser();
    const { token } = await service.login(other.email, other.password);
    await service.api(token, 'POST', '/tasks', { title: 'Not yours', day: today });

    await openProfile(page);
    const stamp = /-\d{4}-\d{2}-\d{2}\./;

    const json = page.waitForEvent('download');
    await page.getByRole('button', { name: 'All data (JSON)' }).click();
    const jsonFile = await json;
    expect(jsonFile.suggestedFilename()).toMatch(/^quorvia-export-\d{4}-\d{2}-\d{2}\.json$/);
    const data = JSON.parse(readFileSync((await jsonFile.path())!, 'utf8')) as {
      user: { email: string };
      tasks: { title: string }[];
    };
    expect(data.user.email).toBe(signedInUser.email);
    expect(data.tasks.map((t) => t.title).sort()).toEqual(['Dentist, 3pm', 'Someday maybe']);

    const ics = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Calendar (.ics)' }).click();
    const icsFile = await ics;
    expect(icsFile.suggestedFilename()).toMatch(stamp);
    expect(icsFile.suggestedFilename()).toMatch(/\.ics$/);
    const text = readFileSync((await icsFile.path())!, 'utf8');
    expect(text).toContain('SUMMARY:Dentist\\, 3pm\r\n');
    expect(text).toContain(`DTSTART;VALUE=DATE:${today.replaceAll('-', '')}\r\n`);
    expect(text).not.toContain('Someday');
    expect(text).not.toContain('Not yours');
  });
});

test.describe('profile: import', () => {
  test("another account's export comes in after a confirmation; a broken file says so", async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const today = new Date().toISOString().slice(0, 10);
    const other = service.createUser();
    const { token } = await service.login(other.email, other.password);
    const errands = await service.api<{ id: number }>(token, 'POST', '/categories', {
      name: 'Errands',
      icon: 'Car',
    });
    await service.api(token, 'POST', '/tasks', {
      title: 'Return the library books',
      day: today,
      category_id: errands.id,
    });
    await service.api(token, 'POST', '/tasks', { title: 'خرید نان' });
    const file = await service.api<unknown>(token, 'GET', '/export');
    await service.api(signedInUser.token, 'POST', '/tasks', { title: 'Already mine' });

    await openProfile(page);
    const picker = page.getByLabel('File to import');
    await picker.setInputFiles({
      name: 'broken.json',
      mimeType: 'application/json',
      buffer: Buffer.from('{"tasks": ['),
    });
    await expect(page.getByRole('alert')).toHaveText("This file isn't valid JSON.");

    await picker.setInputFiles({
      name: 'quorvia-export.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify(file)),
    });
    const dialog = page.getByRole('dialog', { name: 'Import data' });
    await expect(dialog).toContainText(
      'Add 2 tasks, 1 category and 0 vault items to this account?',
    );
    await dialog.getByRole('button', { name: 'Import' }).click();
    await expect(page.getByRole('status')).toHaveText('Imported 2 tasks.');

    const titles = async (who: string) => {
      const inbox = await service.api<{ title: string }[]>(who, 'GET', '/tasks/inbox');
      const week = await service.api<{
        days: { important: { title: string }[]; regular: { title: string }[] }[];
      }>(who, 'GET', `/tasks/week?start=${today}`);
      return [...inbox, ...week.days.flatMap((d) => [...d.important, ...d.regular])]
        .map((t) => t.title)
        .sort();
    };
    expect(await titles(signedInUser.token)).toEqual(
      ['Already mine', 'Return the library books', 'خرید نان'].sort(),
    );
    const categories = await service.api<{ name: string }[]>(
      signedInUser.token,
      'GET',
      '/categories',
    );
    expect(categories.map((c) => c.name)).toEqual(['Errands']);
    // The account the file came from keeps exactly its own.
    expect(await titles(token)).toEqual(['Return the library books', 'خرید نان'].sort());
  });
});

test.describe('profile: accessibility', () => {
  for (const theme of ['light', 'dark']) {
    for (const tab of ['General', 'Security', 'Notifications', 'Categories']) {
      test(`the ${tab} tab in the ${theme} theme has no axe violations`, async ({
        signedInPage: page,
        signedInUser,
        service,
      }) => {
        await service.api(signedInUser.token, 'POST', '/categories', { name: 'Work', icon: 'Car' });
        await page.addInitScript((t) => localStorage.setItem('theme', t), theme);
        await openProfile(page, tab);
        await expect(page.getByRole('tab', { name: tab })).toHaveAttribute('aria-selected', 'true');
        if (tab === 'Security') await expect(page.getByText('This device')).toBeVisible();
        if (tab === 'Categories')
          await page.getByRole('button', { name: 'Add', exact: true }).click();
        // The canvas's faint top wash leaves text over it unjudged; the plain canvas stands in.
        await page.evaluate(() => (document.body.style.backgroundImage = 'none'));
        expect(await axeFindings(page)).toEqual([]);
      });
    }
  }
});
