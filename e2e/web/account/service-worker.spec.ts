import type { Page } from '@playwright/test';
import { expect, test } from '../fixtures';

// The worker must control the page before anything it does can be seen.
async function controlled(page: Page) {
  await page.goto('/');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  await expect.poll(() => page.evaluate(() => !!navigator.serviceWorker.controller)).toBe(true);
}

test.describe('service worker', () => {
  test('offline: a visited page comes from its copy, others show the offline page, /api is never cached', async ({
    page,
    context,
  }) => {
    await controlled(page);
    expect(await page.evaluate(() => fetch('/api/health').then((r) => r.status))).toBe(200);

    await context.setOffline(true);
    await page.reload();
    await expect(page.locator('body')).not.toContainText("You're offline");
    await page.goto('/privacy-never-visited');
    await expect(page.getByRole('heading', { name: "You're offline" })).toBeVisible();
    const api = await page.evaluate(() =>
      fetch('/api/health').then(
        (r) => `answered ${r.status}`,
        () => 'failed',
      ),
    );
    expect(api).toBe('failed');
    await context.setOffline(false);
  });

  test('a push shows its title, body and icon; plain text becomes the body', async ({
    page,
    context,
    baseURL,
  }) => {
    await context.grantPermissions(['notifications'], { origin: baseURL });
    await controlled(page);
    const cdp = await context.newCDPSession(page);
    const registrations: { registrationId: string; scopeURL: string }[] = [];
    cdp.on('ServiceWorker.workerRegistrationUpdated', (e) =>
      registrations.push(...e.registrations),
    );
    await cdp.send('ServiceWorker.enable');
    await expect.poll(() => registrations.length).toBeGreaterThan(0);
    const { registrationId } = registrations[0];

    const shown = () =>
      page.evaluate(async () => {
        const reg = await navigator.serviceWorker.ready;
        return (await reg.getNotifications()).map((n) => ({
          title: n.title,
          body: n.body,
          icon: n.icon,
          url: (n.data as { url?: string }).url,
        }));
      });
    // On a busy machine the browser may drop a message it delivers while the worker starts or
    // restarts: what is checked is how the worker shows a message, so each is sent again until
    // it arrives.
    const deliverUntilShown = (data: string, expected: Awaited<ReturnType<typeof shown>>[number]) =>
      expect(async () => {
        await cdp.send('ServiceWorker.deliverPushMessage', {
          origin: baseURL!,
          registrationId,
          data,
        });
        await expect.poll(shown, { timeout: 4000 }).toContainEqual(expected);
      }).toPass({ timeout: 30_000 });

    await deliverUntilShown(
      JSON.stringify({ title: 'Reminder', body: 'Call the dentist', url: '/app?task=7' }),
      {
        title: 'Reminder',
        body: 'Call the dentist',
        icon: `${baseURL}/icons/icon-192.png`,
        url: '/app?task=7',
      },
    );
    await deliverUntilShown('not json', {
      title: 'Quorvia',
      body: 'not json',
      icon: `${baseURL}/icons/icon-192.png`,
      url: '/',
    });
  });
});
