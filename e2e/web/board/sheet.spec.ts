import type { Page } from '@playwright/test';
import { expect, test } from '../fixtures';
import { NARROW, WIDE, card, openBoard, seeder, watchRequests } from './helpers';

// Local time is UTC in these pages, so field values and sent timestamps can be compared.
test.use({ timezoneId: 'UTC' });

async function openSheet(page: Page, title: string) {
  await card(page, title).getByRole('button', { name: title }).click();
  return page.getByRole('dialog', { name: title });
}

for (const viewport of [WIDE, NARROW]) {
  test.describe(`the detail sheet at ${viewport.width}×${viewport.height}`, () => {
    test.use({ viewport });

    test('starts work, and stops it at a picked end time', async ({
      signedInPage: page,
      signedInUser,
      service,
    }) => {
      const seed = seeder(service, signedInUser);
      await seed.task('Write the letter');
      await openBoard(page);
      const sheet = await openSheet(page, 'Write the letter');

      await sheet.getByRole('button', { name: 'Start working on this' }).click();
      await expect(sheet.getByRole('button', { name: /^In progress — 0 min/ })).toBeVisible();
      await expect(card(page, 'Write the letter').getByTitle('In progress right now')).toHaveCount(
        1,
      );

      await sheet
        .getByRole('button', { name: 'Forgot to stop it? Pick the real end time' })
        .click();
      const field = sheet.getByLabel('Real end time');
      const proposed = await field.inputValue();
      // Now, to the minute (the minute may turn between the page's reading and ours).
      expect(proposed).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d$/);
      expect(Math.abs(Date.now() - Date.parse(`${proposed}:00Z`))).toBeLessThan(120_000);
      const stops = watchRequests(page, 'POST', /\/tasks\/[\w-]+\/stop$/);
      await sheet.getByRole('button', { name: 'Stop then' }).click();
      await expect(sheet.getByRole('button', { name: 'Start working on this' })).toBeVisible();
      expect(stops.map((r) => r.postDataJSON())).toEqual([{ ended_at: `${proposed}:00.000Z` }]);
      await expect(sheet.getByLabel('Real end time')).toHaveCount(0);
    });

    test('sets a reminder from a preset, shows it, and cancels it', async ({
      signedInPage: page,
      signedInUser,
      service,
    }) => {
      await page.clock.install({ time: new Date('2026-12-16T10:07:40Z') });
      const seed = seeder(service, signedInUser);
      const task = await seed.task('Call the dentist', { day: '2026-12-16' });
      await openBoard(page);
      const sheet = await openSheet(page, 'Call the dentist');

      await sheet.getByRole('button', { name: 'Set an alarm for this task' }).click();
      await expect(sheet.getByText('Will remind you at Dec 16, 11:07 AM')).toBeVisible();
      await sheet.getByRole('button', { name: 'In 15m' }).click();
      await expect(sheet.getByRole('button', { name: 'In 15m' })).toHaveAttribute(
        'aria-pressed',
        'true',
      );
      await expect(sheet.getByText('Will remind you at Dec 16, 10:22 AM')).toBeVisible();

      const saves = watchRequests(page, 'POST', /\/reminder$/);
      await sheet.getByRole('button', { name: 'Save' }).click();
      await expect(sheet.getByText('Dec 16, 10:22 AM · in 14 min')).toBeVisible();
      expect(saves.map((r) => r.postDataJSON())).toEqual([
        { remind_at: '2026-12-16T10:22:00.000Z', repeat: 'NONE' },
      ]);

      await sheet.getByRole('button', { name: 'Cancel' }).click();
      await expect(sheet.getByRole('button', { name: 'Set an alarm for this task' })).toBeVisible();
      // The service agrees: the reminder is gone.
      expect(await seed.api('GET', `/tasks/${task.id}/reminder`)).toBeNull();
    });

    test('reads history only when opened, and sets estimate and type', async ({
      signedInPage: page,
      signedInUser,
      service,
    }) => {
      await seeder(service, signedInUser).task('Pay the rent');
      const reads = watchRequests(page, 'GET', /\/tasks\/[\w-]+\/history$/);
      await openBoard(page);
      const sheet = await openSheet(page, 'Pay the rent');

      const tip = sheet.getByText('Only 15 minutes — why not do it right now?');
      await sheet.getByRole('button', { name: '15m', exact: true }).click();
      await expect(tip).toBeVisible();
      await sheet.getByRole('button', { name: '15m', exact: true }).click();
      await expect(tip).toBeHidden();
      await sheet.getByRole('button', { name: '30m', exact: true }).click();
      await expect(sheet.getByRole('button', { name: '30m', exact: true })).toHaveAttribute(
        'aria-pressed',
        'true',
      );
      await expect(sheet.getByText(/why not do it right now/)).toHaveCount(0);
      await sheet.getByRole('button', { name: 'Finance' }).click();
      await expect(sheet.getByRole('button', { name: 'Finance' })).toHaveAttribute(
        'aria-pressed',
        'true',
      );

      expect(reads).toHaveLength(0);
      await sheet.getByRole('button', { name: 'History' }).click();
      await expect(sheet.getByText(/^Created · /)).toBeVisible();
      expect(reads.length).toBeGreaterThan(0);
      await sheet.getByRole('button', { name: 'History' }).click();
      await expect(sheet.getByText(/^Created · /)).toBeHidden();
    });
  });
}

test.describe('the focus countdown', () => {
  test.use({ viewport: NARROW });

  async function focusOn(
    page: Page,
    service: Parameters<typeof seeder>[0],
    user: Parameters<typeof seeder>[1],
  ) {
    await page.clock.install();
    const seed = seeder(service, user);
    const task = await seed.task('Tidy the desk');
    await seed.api('PATCH', `/tasks/${task.id}`, { estimate_min: 5 });
    for (const title of ['Clear the papers', 'Wipe it down']) {
      await seed.api('POST', `/tasks/${task.id}/steps`, { title });
    }
    await openBoard(page);
    const sheet = await openSheet(page, 'Tidy the desk');
    await sheet.getByRole('button', { name: 'Mark step as done' }).first().click();
    await expect(sheet.getByRole('button', { name: 'Mark step as not done' })).toHaveCount(1);
    const starts = watchRequests(page, 'POST', /\/start$/);
    await sheet.getByRole('button', { name: 'Focus' }).click();
    const focus = page.getByRole('dialog', { name: 'Focus' });
    await expect(focus.getByRole('timer')).toHaveText('05:00');
    await expect.poll(() => starts.length).toBe(1);
    // Only the next open step is shown under the ring.
    await expect(focus.getByText('Wipe it down')).toBeVisible();
    await expect(focus.getByText('Clear the papers')).toHaveCount(0);
    await expect(card(page, 'Tidy the desk').getByTitle('In progress right now')).toHaveCount(1);
    return { focus, sheet };
  }

  test('run out, it stops the work timer and checks the task off', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const { focus } = await focusOn(page, service, signedInUser);
    const stops = watchRequests(page, 'POST', /\/stop$/);
    const completes = watchRequests(page, 'POST', /\/complete$/);
    // The page's clock also flows on its own, so the paused value is read, not assumed.
    await page.clock.runFor(60_000);
    await expect(focus.getByRole('timer')).toHaveText(/^0[34]:\d\d$/);
    await focus.getByRole('button', { name: 'Pause' }).click();
    const paused = await focus.getByRole('timer').textContent();
    await page.clock.runFor(30_000);
    await expect(focus.getByRole('timer')).toHaveText(paused!);
    expect([stops.length, completes.length]).toEqual([0, 0]);
    await focus.getByRole('button', { name: 'Resume' }).click();
    await page.clock.runFor(241_000);
    await expect.poll(() => [stops.length, completes.length]).toEqual([1, 1]);
    // Checked off from a day column, the card leaves for "Completed" and its sheet closes.
    await expect(page.getByRole('dialog', { name: 'Tidy the desk' })).toHaveCount(0);
    await expect(card(page, 'Tidy the desk')).toHaveCount(0);
  });

  test('closed early, it stops the work timer but leaves the task open', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const { focus, sheet } = await focusOn(page, service, signedInUser);
    const stops = watchRequests(page, 'POST', /\/stop$/);
    const completes = watchRequests(page, 'POST', /\/complete$/);
    await page.clock.runFor(10_000);
    // Escape closes the countdown the way its Close does, and leaves the sheet under it open.
    await page.keyboard.press('Escape');
    await expect(focus).toHaveCount(0);
    await expect.poll(() => stops.length).toBe(1);
    await expect(sheet.getByRole('button', { name: 'Start working on this' })).toBeVisible();
    expect(completes).toHaveLength(0);
  });
});

test.describe('steps in the sheet', () => {
  test.use({ viewport: WIDE });

  test('are added, ticked, renamed (an emptied title comes back) and removed', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    await seeder(service, signedInUser).task('Plan the trip');
    await openBoard(page);
    const sheet = await openSheet(page, 'Plan the trip');
    // The service here has no AI provider: no breakdown link.
    await expect(sheet.getByText('Steps')).toBeVisible();
    await expect(sheet.getByRole('button', { name: 'Break down with AI' })).toHaveCount(0);

    const field = sheet.getByPlaceholder('Add a small step…');
    await field.fill('  Pick dates  ');
    await field.press('Enter');
    await expect(field).toHaveValue('');
    await field.fill('Book the train');
    await sheet.getByRole('button', { name: 'Add step' }).click();
    const titles = sheet.getByRole('textbox', { name: 'Step', exact: true });
    await expect(titles).toHaveCount(2);
    await expect(titles.first()).toHaveValue('Pick dates');

    await sheet.getByRole('button', { name: 'Mark step as done' }).first().click();
    await expect(sheet.getByRole('button', { name: 'Mark step as not done' })).toHaveCount(1);

    const patches = watchRequests(page, 'PATCH', /\/steps\/\d+$/);
    await titles.nth(1).fill('');
    await titles.nth(1).press('Enter');
    await expect(titles.nth(1)).toHaveValue('Book the train');
    expect(patches).toHaveLength(0);
    await titles.nth(1).fill('Book the night train');
    await titles.nth(1).press('Enter');
    await expect
      .poll(() => patches.map((r) => r.postDataJSON()))
      .toEqual([{ title: 'Book the night train' }]);

    await sheet.getByRole('button', { name: 'Remove step' }).first().click();
    await expect(titles).toHaveCount(1);
    await expect(titles.first()).toHaveValue('Book the night train');
  });
});
