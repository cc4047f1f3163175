import { expect, test } from '../fixtures';
import { NARROW, card, openBoard, seeder } from './helpers';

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

  test('the add panel keeps its day choice between captures', async ({ signedInPage: page }) => {
    await openBoard(page);
    await page.getByRole('button', { name: 'Add task' }).click();
    await page
      .getByRole('combobox', { name: 'Day' })
      .selectOption({ label: 'Inbox (decide later)' });
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    await field.fill('First for later');
    await field.press('Enter');
    await expect(page.getByRole('dialog', { name: 'Add a task' })).toBeHidden();

    await page.getByRole('button', { name: 'Add task' }).click();
    await expect(page.getByRole('combobox', { name: 'Day' })).toHaveValue('inbox');
  });
});
