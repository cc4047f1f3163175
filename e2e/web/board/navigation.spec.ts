import AxeBuilder from '@axe-core/playwright';
import { expect, test } from '../fixtures';
import {
  NARROW,
  WIDE,
  card,
  gregorianLabel,
  openBoard,
  seeder,
  shiftKey,
  watchRequests,
} from './helpers';

// Scenario tests with real waits (the undo window, the banner) on a shared, busy machine.
test.describe.configure({ timeout: 60_000 });

const JALAALI =
  /^(Sat|Sun|Mon|Tue|Wed|Thu|Fri) \d{1,2} (Farvardin|Ordibehesht|Khordad|Tir|Mordad|Shahrivar|Mehr|Aban|Azar|Dey|Bahman|Esfand)$/;

for (const [name, viewport] of [
  ['narrow', NARROW],
  ['wide', WIDE],
] as const) {
  test.describe(`day navigation on a ${name} window`, () => {
    test.use({ viewport });

    test('stepping past either end of the week reads the adjacent week with start; Back to today returns', async ({
      signedInPage: page,
      signedInUser,
      service,
    }) => {
      const current = await seeder(service, signedInUser).api<{
        week_start: string;
        days: { date: string }[];
      }>('GET', '/tasks/week');
      const todayIndex = current.days.findIndex(
        (d) => d.date === new Date().toISOString().slice(0, 10),
      );
      const weekReads = watchRequests(page, 'GET', /^\/api\/tasks\/week$/);
      const starts = () => weekReads.map((r) => new URL(r.url()).searchParams.get('start'));
      await openBoard(page);
      await expect(page.getByText('Today', { exact: true })).toBeVisible();

      for (let i = todayIndex; i < 7; i += 1)
        await page.getByRole('button', { name: 'Next day' }).click();
      await expect.poll(starts).toContain(shiftKey(current.week_start, 7));
      const dayHeading = page.getByRole('heading', {
        level: 2,
        name: gregorianLabel(shiftKey(current.week_start, 7)),
      });
      await expect(dayHeading).toBeVisible();

      await page.getByRole('button', { name: 'Back to today' }).click();
      await expect(page.getByText('Today', { exact: true })).toBeVisible();

      for (let i = todayIndex; i >= 0; i -= 1)
        await page.getByRole('button', { name: 'Previous day' }).click();
      await expect.poll(starts).toContain(shiftKey(current.week_start, -7));
      await expect(
        page.getByRole('heading', {
          level: 2,
          name: gregorianLabel(shiftKey(current.week_start, -1)),
        }),
      ).toBeVisible();
      await expect(page.getByRole('button', { name: 'Back to today' })).toBeVisible();
    });

    test('no serious or critical accessibility violations on the board', async ({
      signedInPage: page,
      signedInUser,
      service,
    }) => {
      const seed = seeder(service, signedInUser);
      await seed.task('Inbox idea', { day: null });
      await seed.task('Important call', { is_important: true, type: 'CALL' });
      const done = await seed.task('Done already');
      await seed.api('POST', `/tasks/${done.id}/complete`);
      await openBoard(page);
      await expect(card(page, 'Important call')).toBeVisible();
      const results = await new AxeBuilder({ page }).analyze();
      const bad = results.violations.filter(
        (v) => v.impact === 'serious' || v.impact === 'critical',
      );
      expect(
        bad.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
      ).toEqual([]);
    });
  });
}

test.describe('navigation, theme and text direction on a narrow window', () => {
  test.use({ viewport: NARROW });

  test('the centre button opens the panel on /app and leads to /app?add=1 elsewhere', async ({
    signedInPage: page,
  }) => {
    await openBoard(page);
    const bar = page.getByRole('navigation', { name: 'Main' });
    await expect(bar.getByRole('link', { name: 'Board' })).toHaveClass(/text-blue-600/);
    await bar.getByRole('button', { name: 'Add task' }).click();
    await expect(page.getByRole('dialog', { name: 'Add a task' })).toBeVisible();
    await expect(bar.getByRole('button', { name: 'Close' })).toBeVisible();
    await bar.getByRole('button', { name: 'Close' }).click();
    await expect(page.getByRole('dialog', { name: 'Add a task' })).toBeHidden();

    await bar.getByRole('link', { name: 'Profile' }).click();
    await expect(page).toHaveURL(/\/app\/profile$/);
    await expect(bar.getByRole('link', { name: 'Profile' })).toHaveClass(/text-blue-600/);
    await bar.getByRole('button', { name: 'Add task' }).click();
    await expect(page.getByRole('dialog', { name: 'Add a task' })).toBeVisible();
    await expect(page).toHaveURL(/\/app$/);
  });

  test('the theme toggle persists across a reload', async ({ signedInPage: page }) => {
    await page.emulateMedia({ colorScheme: 'light' });
    await openBoard(page);
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await expect(page.locator('html')).toHaveClass(/\bdark\b/);
    expect(await page.evaluate(() => localStorage.getItem('theme'))).toBe('dark');
    await page.reload();
    await expect(page.locator('html')).toHaveClass(/\bdark\b/);
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    await expect(page.locator('html')).not.toHaveClass(/\bdark\b/);
    await page.reload();
    await expect(page.getByRole('button', { name: 'Switch to dark mode' })).toBeVisible();
    await expect(page.locator('html')).not.toHaveClass(/\bdark\b/);
  });

  test('a Persian title reads right to left; Jalaali labels follow the calendar set through the service', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    await seed.task('خرید نان و پنیر');
    await openBoard(page);
    const title = card(page, 'خرید نان و پنیر').locator('[dir="auto"]').first();
    expect(await title.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
    const heading = page.getByRole('heading', { level: 2 }).filter({ hasText: /^\w{3} \d/ });
    await expect(heading).toHaveText(
      /^\w{3} \d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)$/,
    );

    const user = await seed.api<Record<string, unknown>>('PATCH', '/auth/profile', {
      calendar: 'jalali',
    });
    // The profile answer is the user record itself, not wrapped like a sign-in answer.
    expect(user).not.toHaveProperty('user');
    expect(user).toMatchObject({ email: signedInUser.email, calendar: 'jalali' });
    await page.evaluate((u) => localStorage.setItem('user_info', JSON.stringify(u)), user);
    await page.reload();
    await expect(heading).toHaveText(JALAALI);
  });
});
