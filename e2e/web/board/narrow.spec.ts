import { expect, test } from '../fixtures';
import { NARROW, card, openBoard, seeder } from './helpers';

test.describe('a narrow window', () => {
  test.use({ viewport: NARROW });

  test('keeps today in view under a long inbox, with the page itself still', async ({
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
    expect(await page.evaluate(() => document.scrollingElement!.scrollHeight)).toBeLessThanOrEqual(
      NARROW.height,
    );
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
