import type { Page } from '@playwright/test';
import { axeFindings } from '../axe';
import { expect, test } from '../fixtures';
import { WIDE, card, openBoard, openCards, seeder, shiftKey, todayKey } from './helpers';

// A whole day planned and worked with the keyboard alone: no click after the page is open.
test.use({ viewport: WIDE });
test.describe.configure({ timeout: 120_000 });

/** The title of the card that has focus, or null. */
function focusedCard(page: Page): Promise<string | null> {
  return page.evaluate(
    () =>
      document.activeElement
        ?.closest('[data-task-uid]')
        ?.querySelector('[data-card-open]')
        ?.textContent?.trim() ?? null,
  );
}

/** Walks the cards with j and k until the one titled `title` has focus. */
async function goToCard(page: Page, title: string) {
  for (let i = 0; i < 12 && (await focusedCard(page)) !== title; i++) {
    const titles = await page.evaluate(() =>
      Array.from(document.querySelectorAll('[data-task-uid] [data-card-open]')).map(
        (b) => b.textContent?.trim() ?? '',
      ),
    );
    const at = titles.indexOf((await focusedCard(page)) ?? '');
    await page.keyboard.press(at >= 0 && titles.indexOf(title) < at ? 'k' : 'j');
  }
  expect(await focusedCard(page)).toBe(title);
}

/** Tabs forward until the field labelled (or, wanting a label, hinted) `label` has focus. */
async function tabTo(page: Page, label: string) {
  for (let i = 0; i < 40; i++) {
    const name = await page.evaluate(() => {
      const el = document.activeElement;
      return el?.getAttribute('aria-label') ?? el?.getAttribute('placeholder');
    });
    if (name === label) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`no field "${label}" reached with Tab`);
}

async function expectAxeClean(page: Page) {
  expect(await axeFindings(page)).toEqual([]);
}

test('plans and works a day with the keyboard alone', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const seed = seeder(service, signedInUser);
  const old = 'خرید کتاب برای مدرسه';
  await seed.task(old, { day: shiftKey(todayKey(), -20) });

  // Counts every moment focus sits on the page body once the keyboard took over.
  await page.addInitScript(() => {
    const w = window as unknown as { lostFocus: number; watching: boolean };
    w.lostFocus = 0;
    w.watching = false;
    setInterval(() => {
      if (w.watching && (document.activeElement ?? document.body) === document.body) {
        w.lostFocus += 1;
      }
    }, 20);
  });
  await openBoard(page);
  await expect(page.getByText('Nothing here yet')).toBeVisible();

  // The wide board opens with focus in the capture field; Escape leaves it for the day, and n
  // comes back to it.
  await page.keyboard.press('Escape');
  await expect(page.getByRole('button', { name: 'Add here' })).toBeFocused();
  // Capture three tasks.
  await page.keyboard.press('n');
  const capture = page.getByRole('textbox', { name: 'Capture a thought' });
  await expect(capture).toBeFocused();
  await page.evaluate(() => ((window as unknown as { watching: boolean }).watching = true));
  for (const title of ['Pay the rent', 'Call Sara', 'Water the plants']) {
    await page.keyboard.type(title);
    await page.keyboard.press('Enter');
    await expect(card(page, title)).toBeVisible();
  }
  await expect(openCards(page)).toHaveCount(3);

  // Out of the field: single keys now act on the cards.
  await page.keyboard.press('Escape');
  expect(await focusedCard(page)).not.toBeNull();
  await expectAxeClean(page);

  // Mark one important.
  await goToCard(page, 'Pay the rent');
  await page.keyboard.press('i');
  await expect(card(page, 'Pay the rent')).toHaveClass(/border-l-amber-400/);
  expect(await focusedCard(page)).toBe('Pay the rent');

  // Open a sheet and add a step.
  await goToCard(page, 'Call Sara');
  await page.keyboard.press('Enter');
  const sheet = page.getByRole('dialog', { name: 'Call Sara' });
  await expect(sheet).toBeVisible();
  await tabTo(page, 'Add a small step…');
  await page.keyboard.type('Find her number');
  await page.keyboard.press('Enter');
  await expect(sheet.getByRole('textbox', { name: 'Step', exact: true })).toHaveValue(
    'Find her number',
  );
  await page.keyboard.press('Escape');
  await expect(sheet).toBeHidden();
  expect(await focusedCard(page)).toBe('Call Sara');

  // Check one off: focus goes to the card in its place.
  await goToCard(page, 'Water the plants');
  await page.keyboard.press('x');
  await expect(page.getByRole('button', { name: 'Completed (1)' })).toBeVisible();
  await expect(card(page, 'Water the plants')).toHaveCount(0);
  expect(await focusedCard(page)).not.toBeNull();

  // Move one to tomorrow.
  await goToCard(page, 'Call Sara');
  await page.keyboard.press('t');
  await expect(page.getByRole('status').filter({ hasText: 'to tomorrow' })).toBeVisible();
  await expect(openCards(page)).toHaveCount(1);
  expect(await focusedCard(page)).toBe('Pay the rent');

  // The shortcuts are listed under ?.
  await page.keyboard.press('?');
  const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await expect(help.getByText('Move the card to tomorrow')).toBeVisible();
  await expectAxeClean(page);
  await page.keyboard.press('Escape');
  await expect(help).toBeHidden();

  // Find an old task by a Persian word typed with Arabic letter forms (ك for ک).
  await page.keyboard.press('/');
  const search = page.getByRole('combobox', { name: 'Search tasks' });
  await expect(search).toBeFocused();
  await page.keyboard.type('كتاب');
  const hit = page.getByRole('option', { name: new RegExp(old) });
  await expect(hit).toBeVisible();
  await expect(hit.locator('mark')).toHaveText('کتاب');
  await expect(search).toHaveAttribute('aria-activedescendant', (await hit.getAttribute('id'))!);
  await expectAxeClean(page);
  await page.keyboard.press('Enter');
  const oldSheet = page.getByRole('dialog', { name: old });
  await expect(oldSheet).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(oldSheet).toBeHidden();

  // Back to today with ".", where the day's work is as left.
  await page.keyboard.press('.');
  await expect(card(page, 'Pay the rent')).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { lostFocus: number }).lostFocus)).toBe(0);
});
