import type { Page } from '@playwright/test';
import { axeFindings } from '../axe';
import { test, expect } from '../fixtures';

test.describe('public pages', () => {
  test('landing greets a signed-in user by name', async ({ signedInPage: page }) => {
    const errors: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    await page.goto('/');
    await expect(page.getByText('Hi Test User 👋')).toBeVisible();
    await page.getByRole('link', { name: 'Go check your board' }).click();
    await expect(page).toHaveURL(/\/app$/);
    // The greeting the page's own script drew is the one React takes over, without a mismatch.
    expect(errors).toEqual([]);
  });

  test('moving between pages happens without a page load', async ({ page }) => {
    await page.goto('/');
    await page.evaluate(() => ((window as unknown as { marker: number }).marker = 42));
    await page.getByRole('link', { name: "Get started — it's free" }).click();
    await expect(page).toHaveURL(/\/auth$/);
    await page.getByRole('link', { name: 'Back to home' }).click();
    await page.getByRole('link', { name: 'Privacy Policy' }).click();
    await expect(page).toHaveTitle('Privacy Policy — Quorvia');
    expect(await page.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(42);
  });

  const titled: [string, string][] = [
    ['/', 'Quorvia — ADHD-friendly todo'],
    ['/auth', 'Quorvia — ADHD-friendly todo'],
    ['/dl', 'Download — Quorvia'],
    ['/privacy', 'Privacy Policy — Quorvia'],
    ['/terms', 'Terms of Service — Quorvia'],
  ];
  for (const [path, title] of titled) {
    test(`${path} arrives pre-rendered with its title and the common head`, async ({ request }) => {
      const answer = await request.get(path);
      expect(answer.status()).toBe(200);
      const html = await answer.text();
      expect(html).toContain(`<title>${title}</title>`);
      expect(html).toContain('<link rel="manifest" href="/manifest.webmanifest"');
      // Resource hints and the mark of a page that loads on demand may come before the markup.
      expect(html).toMatch(/<div id="root">(<link[^>]*>|<!--\$-->)*<main/);
    });
  }

  const reactRuns = (page: Page) =>
    page.evaluate(() => {
      const root = document.getElementById('root');
      return !!root && Object.keys(root).some((k) => k.startsWith('__reactContainer'));
    });
  const collectErrors = (page: Page) => {
    const errors: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(`${page.url()}: ${m.text()}`);
    });
    page.on('pageerror', (e) => errors.push(`${page.url()}: ${e.message}`));
    return errors;
  };

  test('the sign-in page hydrates without errors', async ({ page }) => {
    const errors = collectErrors(page);
    await page.goto('/auth');
    await expect(page.locator('main').first()).toBeVisible();
    // React marks the root once it has taken over the pre-rendered markup.
    await expect.poll(() => reactRuns(page)).toBe(true);
    expect(errors).toEqual([]);
  });

  // The stored public pages start without React; the app takes them over when one of their
  // links is followed, and moves on without a page load.
  const handOvers: [string, string, RegExp][] = [
    ['/', "Get started — it's free", /\/auth$/],
    ['/dl', 'Open', /\/auth$/], // the board sends a visitor without a session to sign in
    ['/privacy', 'Back', /\/$/],
    ['/terms', 'Back', /\/$/],
  ];
  for (const [path, link, landsOn] of handOvers) {
    test(`${path} starts without React and hands its first link to the app`, async ({ page }) => {
      const errors = collectErrors(page);
      await page.goto(path);
      await page.waitForLoadState('networkidle');
      expect(await reactRuns(page)).toBe(false);
      // Its own rules are in the page; the full style sheet is only fetched ahead.
      expect(
        await page.evaluate(() =>
          Array.from(document.styleSheets)
            .map((s) => s.href)
            .filter(Boolean),
        ),
      ).toEqual([]);
      await page.evaluate(() => ((window as unknown as { marker: number }).marker = 42));
      await page.getByRole('link', { name: link, exact: true }).click();
      await expect(page).toHaveURL(landsOn);
      expect(await reactRuns(page)).toBe(true);
      expect(await page.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(42);
      expect(errors).toEqual([]);
    });
  }

  for (const theme of ['light', 'dark']) {
    test(`stored pages in the ${theme} theme look the same with or without the full style sheet`, async ({
      page,
    }) => {
      await page.addInitScript((t) => localStorage.setItem('theme', t), theme);
      for (const path of ['/', '/dl', '/privacy', '/terms']) {
        await page.goto(path);
        await page.waitForLoadState('networkidle');
        const own = await page.screenshot({ fullPage: true });
        await page.evaluate(
          () =>
            new Promise((applied) => {
              const sheet = document.createElement('link');
              sheet.rel = 'stylesheet';
              sheet.href = document.querySelector<HTMLLinkElement>('link[as="style"]')!.href;
              sheet.onload = applied;
              document.head.append(sheet);
            }),
        );
        expect(await page.screenshot({ fullPage: true }), path).toEqual(own);
      }
    });
  }

  test('an unknown address shows the not-found page with status 404', async ({ page }) => {
    const answer = await page.goto('/no/such/page');
    expect(answer?.status()).toBe(404);
    await expect(page.getByText('This page could not be found.')).toBeVisible();
    await expect(page).toHaveTitle('404: This page could not be found.');
  });

  test('the offline page is dark and self-contained', async ({ page }) => {
    await page.route('**/*', (route) =>
      route.request().url().endsWith('/offline.html') ? route.continue() : route.abort(),
    );
    await page.goto('/offline.html');
    await expect(page.getByRole('heading', { name: "You're offline" })).toBeVisible();
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe('rgb(10, 10, 10)');
  });

  test('static files are served', async ({ request }) => {
    const manifest = await (await request.get('/manifest.webmanifest')).json();
    expect(manifest).toMatchObject({
      name: 'Quorvia',
      start_url: '/app',
      display: 'standalone',
    });
    expect((await request.get('/sw.js')).status()).toBe(200);
    expect(await (await request.get('/robots.txt')).text()).toContain('Disallow: /api/');
    expect((await request.get('/icons/icon-128.png')).headers()['content-type']).toBe('image/png');
  });
});

test.describe('theme before first paint', () => {
  const cases: {
    stored: string | null;
    system: 'light' | 'dark';
    dark: boolean;
  }[] = [
    { stored: 'dark', system: 'light', dark: true },
    { stored: 'light', system: 'dark', dark: false },
    { stored: null, system: 'dark', dark: true },
    { stored: null, system: 'light', dark: false },
  ];
  for (const { stored, system, dark } of cases) {
    test(`stored ${stored ?? 'nothing'} with a ${system} system paints ${dark ? 'dark' : 'light'}`, async ({
      page,
    }) => {
      await page.emulateMedia({ colorScheme: system });
      if (stored) await page.addInitScript((t) => localStorage.setItem('theme', t), stored);
      // No script of ours but the inline head script may run: the first paint is what we see.
      await page.route('**/assets/*.js', (route) => route.abort());
      await page.goto('/auth');
      const root = await page.evaluate(() => {
        // The palette is declared in lab(); a canvas turns it into sRGB bytes.
        const ctx = document.createElement('canvas').getContext('2d')!;
        ctx.fillStyle = getComputedStyle(document.body).backgroundColor;
        ctx.fillRect(0, 0, 1, 1);
        const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
        return {
          dark: document.documentElement.classList.contains('dark'),
          canvas: [r, g, b],
        };
      });
      expect(root.dark).toBe(dark);
      // neutral 950 (#0a0a0a) or neutral 50 (#fafafa), give or take rounding
      const [expected] = dark ? [10] : [250];
      for (const channel of root.canvas)
        expect(Math.abs(channel! - expected!)).toBeLessThanOrEqual(2);
    });
  }
});

test.describe('accessibility', () => {
  for (const theme of ['light', 'dark']) {
    for (const path of ['/', '/auth', '/dl', '/privacy', '/terms']) {
      test(`${path} in the ${theme} theme has no axe violations`, async ({ page }) => {
        await page.addInitScript((t) => localStorage.setItem('theme', t), theme);
        await page.goto(path);
        await expect(page.locator('main')).toBeVisible();
        // Checked once the full style sheet is in and the page's script has taken over.
        await page.waitForLoadState('networkidle');
        expect(await axeFindings(page)).toEqual([]);
      });
    }
  }
});
