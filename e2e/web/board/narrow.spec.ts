import { expect, test } from '../fixtures';
import {
  NARROW,
  card,
  gregorianLabel,
  openBoard,
  seeder,
  shiftKey,
  todayKey,
  watchRequests,
} from './helpers';

test.describe('a narrow window', () => {
  test.use({ viewport: NARROW });

  test('keeps today in view under a long inbox', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    for (let i = 1; i <= 8; i++) await seed.task(`Someday ${i}`, { day: null });
    for (let i = 1; i <= 6; i++) await seed.task(`Today ${i}`);
    await openBoard(page);
    await expect(card(page, 'Today 1')).toBeInViewport();
    // The last card can be scrolled to inside the list and is not left under the bottom bar.
    const last = card(page, 'Today 6');
    await last.scrollIntoViewIfNeeded();
    const bar = await page.getByRole('navigation', { name: 'Main' }).boundingBox();
    const box = await last.boundingBox();
    expect(box!.y + box!.height).toBeLessThanOrEqual(bar!.y);
  });

  // The page scrolls as one (header, inbox and navigation scroll away), so the day's cards get
  // the room; the list scrolls inside only beyond 26 rem.
  test('gives the day’s cards the room, with an inbox task, chips and a done task', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    await seed.task('Someday', { day: null });
    for (let i = 1; i <= 5; i++) {
      const t = await seed.task(`Today ${i}`);
      await seed.api('PATCH', `/tasks/${t.id}`, { estimate_min: 15 });
      await seed.api('PATCH', `/tasks/${t.id}`, { note: 'a note' });
    }
    const done = await seed.task('Done already');
    await seed.api('POST', `/tasks/${done.id}/complete`);
    await openBoard(page);
    await expect(page.getByRole('button', { name: 'Completed (1)' })).toBeAttached();
    const list = page.getByRole('list', { name: 'Open tasks' });
    expect(await list.evaluate((el) => el.clientHeight)).toBeGreaterThanOrEqual(300);
    // Every card can be brought into view above the bottom bar.
    const last = card(page, 'Today 5');
    await last.scrollIntoViewIfNeeded();
    const bar = await page.getByRole('navigation', { name: 'Main' }).boundingBox();
    const box = await last.boundingBox();
    expect(box!.y + box!.height).toBeLessThanOrEqual(bar!.y);
  });

  test('the add panel starts from the shown day each time it opens, so one inbox choice files nothing else away', async ({
    signedInPage: page,
  }) => {
    await openBoard(page);
    const posts = watchRequests(page, 'POST', /^\/api\/tasks$/);
    const panel = page.getByRole('dialog', { name: 'Add a task' });
    const day = page.getByRole('combobox', { name: 'Day' });
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    await page.getByRole('button', { name: 'Add task' }).click();
    await day.selectOption({ label: 'Inbox (decide later)' });
    await field.fill('renew passport');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect(panel).toBeHidden();

    for (const title of ['one', 'two', 'three', 'four']) {
      await page.getByRole('button', { name: 'Add task' }).click();
      await expect(day).toHaveValue(todayKey());
      await field.fill(title);
      await page.getByRole('button', { name: 'Add', exact: true }).click();
      await expect(panel).toBeHidden();
      await expect(card(page, title)).toBeVisible();
    }
    await expect.poll(() => posts.length).toBe(5);
    // An inbox task is sent without a day.
    expect(posts.map((p) => p.postDataJSON().day)).toEqual([
      undefined,
      ...Array(4).fill(todayKey()),
    ]);
  });

  test('a capture that lands out of sight says where it went, and Show goes there', async ({
    signedInPage: page,
  }) => {
    await openBoard(page);
    const notice = page.getByRole('status').filter({ hasText: /^Added to/ });
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    const tomorrow = shiftKey(todayKey(), 1);

    // Shown where the person looks: no notice.
    await page.getByRole('button', { name: 'Add task' }).click();
    await field.fill('water plants');
    await field.press('Enter');
    await expect(card(page, 'water plants')).toBeVisible();
    await expect(notice).toHaveCount(0);

    await page.getByRole('button', { name: 'Add task' }).click();
    await field.fill('call mom tomorrow');
    // No tooltip on the chip's ×: it would cover the day choice once the chip goes.
    await expect(
      page.getByRole('button', { name: 'Keep the words in the title' }),
    ).not.toHaveAttribute('title');
    await field.press('Enter');
    await expect(notice).toHaveText(new RegExp(`^Added to ${gregorianLabel(tomorrow)}`));
    await expect(card(page, 'call mom')).toHaveCount(0);
    await notice.getByRole('button', { name: 'Show' }).click();
    await expect(card(page, 'call mom')).toBeVisible();
    await expect(notice).toHaveCount(0);
  });
});
