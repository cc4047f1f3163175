import { expect, test } from '../fixtures';
import {
  NARROW,
  WIDE,
  card,
  openBoard,
  openCards,
  seeder,
  shiftKey,
  todayKey,
  watchRequests,
} from './helpers';

interface SeededTaskRow {
  title: string;
  migrated_count: number;
}

// Scenario tests with real waits (the undo window, the banner) on a shared, busy machine.
test.describe.configure({ timeout: 60_000 });

test.describe('quick actions on a wide window', () => {
  test.use({ viewport: WIDE });

  test('check off with the burst, uncomplete from the dialog, delete with undo, timeout and dismiss', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    const a = await seed.task('Fold the laundry');
    const b = await seed.task('Empty the dishwasher');
    await openBoard(page);
    const deletes = watchRequests(page, 'DELETE', /^\/api\/tasks\/[\w-]+$/);

    // The burst lasts 450 ms: watch for it from inside the page, not by polling.
    await page.evaluate(() => {
      const w = window as unknown as { burstSeen: boolean };
      w.burstSeen = false;
      new MutationObserver(() => {
        if (document.querySelector('.animate-task-check-burst')) w.burstSeen = true;
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    await card(page, 'Fold the laundry').getByRole('button', { name: 'Mark as done' }).click();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { burstSeen: boolean }).burstSeen))
      .toBe(true);
    const completed = page.getByRole('button', { name: 'Completed (1)' });
    await expect(completed).toBeVisible();
    await expect(openCards(page)).toHaveCount(1);

    // Uncomplete from the dialog: the task goes back to the open list.
    await completed.click();
    const dialog = page.getByRole('dialog', { name: /^Completed — / });
    await dialog.getByRole('button', { name: 'Mark as not done' }).click();
    await expect(dialog).toBeHidden();
    await expect(openCards(page)).toHaveCount(2);

    // Delete, then undo: it comes back and nothing is sent.
    await card(page, 'Fold the laundry').getByRole('button', { name: 'Mark as done' }).click();
    await completed.click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    const toast = page.getByRole('status').filter({ hasText: 'Deleted "Fold the laundry"' });
    await expect(toast).toBeVisible();
    await expect(page.getByRole('button', { name: /^Completed/ })).toHaveCount(0);
    await toast.getByRole('button', { name: 'Undo' }).click();
    await expect(toast).toBeHidden();
    await expect(page.getByRole('button', { name: 'Completed (1)' })).toBeVisible();
    await page.waitForTimeout(5500);
    expect(deletes).toHaveLength(0);

    // Delete and let the window run out: exactly one DELETE, after about 5 s.
    await completed.click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    const asked = Date.now();
    await expect.poll(() => deletes.length, { timeout: 8000 }).toBe(1);
    expect(Date.now() - asked).toBeGreaterThan(4500);
    expect(new URL(deletes[0]!.url()).pathname).toBe(`/api/tasks/${a.uid}`);

    // Dismiss sends at once, well before the 5 s window of its request would run out.
    await card(page, 'Empty the dishwasher').getByRole('button', { name: 'Mark as done' }).click();
    await page.getByRole('button', { name: 'Completed (1)' }).click();
    const requested = Date.now();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('status').getByRole('button', { name: 'Dismiss' }).click();
    await expect.poll(() => deletes.length, { timeout: 4000 }).toBe(2);
    expect(Date.now() - requested).toBeLessThan(4500);
    expect(new URL(deletes[1]!.url()).pathname).toBe(`/api/tasks/${b.uid}`);
    await page.waitForTimeout(5500);
    expect(deletes).toHaveLength(2);
    const week = await seed.api('GET', '/tasks/week');
    expect(JSON.stringify(week)).not.toContain('Fold the laundry');
  });

  test('a move to tomorrow says so, Undo puts the task back on its day, a lapsed toast keeps the move', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    const dentist = await seed.task('Call the dentist');
    await seed.task('Water the plants');
    await openBoard(page);
    const patches = watchRequests(page, 'PATCH', /^\/api\/tasks\/[\w-]+$/);
    const dayOf = async (id: number) => {
      const week = await seed.api<{ days: { date: string; regular: { id: number }[] }[] }>(
        'GET',
        `/tasks/week?start=${todayKey()}`,
      );
      return week.days.find((d) => d.regular.some((t) => t.id === id))?.date ?? null;
    };

    await card(page, 'Call the dentist').getByRole('button', { name: 'Move to tomorrow' }).click();
    const toast = page
      .getByRole('status')
      .filter({ hasText: 'Moved "Call the dentist" to tomorrow' });
    await expect(toast).toBeVisible();
    await expect(card(page, 'Call the dentist')).toHaveCount(0);
    await expect.poll(() => dayOf(dentist.id)).toBe(shiftKey(todayKey(), 1));

    const undos = watchRequests(page, 'POST', /^\/api\/tasks\/[\w-]+\/migrate\/undo$/);
    await toast.getByRole('button', { name: 'Undo' }).click();
    await expect(toast).toHaveCount(0);
    await expect(openCards(page).filter({ hasText: 'Call the dentist' })).toBeVisible();
    await expect.poll(() => dayOf(dentist.id)).toBe(todayKey());
    // An undo leaves no mark: no move counted, none in the history, the same place in the list.
    expect(undos.map((r) => r.postDataJSON())).toEqual([
      { day: todayKey(), position: dentist.position },
    ]);
    expect(patches).toHaveLength(0);
    const history = await seed.api<{ action: string }[]>('GET', `/tasks/${dentist.id}/history`);
    expect(history.map((h) => h.action)).toEqual(['CREATED']);
    const today = await seed.api<{ days: { date: string; regular: SeededTaskRow[] }[] }>(
      'GET',
      `/tasks/week?start=${todayKey()}`,
    );
    expect(today.days[0]!.regular.map((t) => [t.title, t.migrated_count])).toEqual([
      ['Call the dentist', 0],
      ['Water the plants', 0],
    ]);
    await expect(openCards(page).first()).toContainText('Call the dentist');

    // Left alone, the toast goes after its window and the move stands.
    await card(page, 'Water the plants').getByRole('button', { name: 'Move to tomorrow' }).click();
    const plants = page
      .getByRole('status')
      .filter({ hasText: 'Moved "Water the plants" to tomorrow' });
    await expect(plants).toBeVisible();
    await expect(plants).toHaveCount(0, { timeout: 8_000 });
    await expect(card(page, 'Water the plants')).toHaveCount(0);
    expect(patches).toHaveLength(0);
    await expect(openCards(page)).toHaveCount(1);
  });

  test('drag to reorder persists across a reload; a drop across groups sends nothing', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    await seed.task('First');
    await seed.task('Second');
    await seed.task('Third');
    await seed.task('Big rock', { is_important: true });
    await openBoard(page);
    const patches = watchRequests(page, 'PATCH', /^\/api\/tasks\/[\w-]+$/);
    await expect(openCards(page)).toHaveText([/Big rock/, /First/, /Second/, /Third/]);

    const drag = async (from: string, to: string) => {
      const handle = card(page, from).getByRole('button', { name: 'Drag to reorder' });
      const box = (await handle.boundingBox())!;
      const target = (await card(page, to).boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 10, { steps: 4 });
      await page.mouse.move(box.x + box.width / 2, target.y + target.height / 2, { steps: 12 });
      await page.mouse.up();
    };

    await drag('Third', 'Big rock'); // into the other group: nothing happens
    await page.waitForTimeout(500);
    expect(patches).toHaveLength(0);
    await expect(openCards(page)).toHaveText([/Big rock/, /First/, /Second/, /Third/]);

    await drag('Third', 'First');
    await expect(openCards(page)).toHaveText([/Big rock/, /Third/, /First/, /Second/]);
    await expect.poll(() => patches.length).toBe(3);
    expect(patches.map((r) => r.postDataJSON())).toEqual(
      expect.arrayContaining([{ position: 0 }, { position: 1 }, { position: 2 }]),
    );
    await page.waitForLoadState('networkidle');
    await page.reload();
    await expect(openCards(page)).toHaveText([/Big rock/, /Third/, /First/, /Second/]);
  });
});

test.describe('quick actions on a narrow window', () => {
  test.use({ viewport: NARROW });

  test('move to today and to tomorrow, with the badge and its hint for one and two moves', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    await seed.task('Renew the passport', { day: null });
    await seed.task('Write the report');
    await openBoard(page);

    const inbox = page.getByRole('region', { name: 'Inbox' });
    const inboxCard = card(inbox, 'Renew the passport');
    await expect(inboxCard.getByRole('button', { name: 'Move to tomorrow' })).toHaveCount(0);
    await inboxCard.getByRole('button', { name: 'Move to today' }).click();
    await expect(inbox).toBeHidden(); // an empty inbox shows no section at all
    const moved = openCards(page).filter({ hasText: 'Renew the passport' });
    await expect(moved).toBeVisible();
    await expect(moved.getByRole('button', { name: 'Move to today' })).toHaveCount(0);

    const report = card(page, 'Write the report');
    await report.getByRole('button', { name: 'Move to tomorrow' }).click();
    await expect(report).toHaveCount(0);
    await page.getByRole('button', { name: 'Next day' }).click();
    const badge = card(page, 'Write the report').getByTitle(/pushed to the next day/);
    await expect(badge).toHaveText('1×');
    await expect(badge).toHaveAttribute(
      'title',
      'This task has been pushed to the next day 1 time — maybe it needs a decision?',
    );
    await card(page, 'Write the report').getByRole('button', { name: 'Move to tomorrow' }).click();
    await page.getByRole('button', { name: 'Next day' }).click();
    await expect(
      card(page, 'Write the report').getByTitle(/pushed to the next day/),
    ).toHaveAttribute(
      'title',
      'This task has been pushed to the next day 2 times — maybe it needs a decision?',
    );
    // Pulling it back to today from another day takes it out of view here.
    await card(page, 'Write the report').getByRole('button', { name: 'Move to today' }).click();
    await expect(card(page, 'Write the report')).toHaveCount(0);
    // The card leaves at the click; the service has the move once its answer is in.
    await expect
      .poll(async () => {
        const week = await seed.api<{ days: { date: string; regular: { title: string }[] }[] }>(
          'GET',
          '/tasks/week',
        );
        return week.days.find((d) => d.date === todayKey())?.regular.map((t) => t.title);
      })
      .toContain('Write the report');
  });

  test('a refused set-important shows the service sentence for 4 s and rolls back; the sheet renames', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    for (const title of ['One', 'Two', 'Three']) await seed.task(title, { is_important: true });
    await seed.task('Fourth wish');
    await openBoard(page);
    await expect(page.getByTitle(/^Important-task slots used today/)).toHaveText('3/3');

    await card(page, 'Fourth wish').getByRole('button', { name: 'Fourth wish' }).click();
    const sheet = page.getByRole('dialog', { name: 'Fourth wish' });
    // Times the banner from inside the page, so a slow test runner can't stretch it.
    await page.evaluate(() => {
      const w = window as unknown as { bannerShown?: number; bannerGone?: number };
      new MutationObserver(() => {
        const shown = !!document.querySelector('[role="alert"]');
        if (shown && w.bannerShown === undefined) w.bannerShown = performance.now();
        if (!shown && w.bannerShown !== undefined && w.bannerGone === undefined)
          w.bannerGone = performance.now();
      }).observe(document.body, { subtree: true, childList: true });
    });
    await sheet.getByRole('button', { name: 'Mark important' }).click();
    await expect(page.getByRole('alert')).toContainText(/important slot/i);
    await expect(sheet.getByRole('button', { name: 'Mark important' })).toBeVisible(); // rolled back
    await expect(page.getByTitle(/^Important-task slots used today/)).toHaveText('3/3');
    const shownFor = () =>
      page.evaluate(() => {
        const w = window as unknown as { bannerShown?: number; bannerGone?: number };
        return w.bannerGone === undefined ? null : w.bannerGone - (w.bannerShown ?? 0);
      });
    await expect.poll(shownFor, { timeout: 8000 }).not.toBeNull();
    const duration = (await shownFor())!;
    expect(duration).toBeGreaterThanOrEqual(3900);
    expect(duration).toBeLessThan(4900);

    // The sheet renames with the trimmed text; an emptied title sends nothing.
    const patches = watchRequests(page, 'PATCH', /^\/api\/tasks\/[\w-]+$/);
    const title = sheet.getByRole('textbox', { name: 'Title' });
    await title.fill('');
    await title.press('Enter');
    await title.fill('  Fourth wish, renamed  ');
    await title.press('Enter');
    await expect(card(page, 'Fourth wish, renamed')).toBeVisible();
    await expect.poll(() => patches.length).toBe(1);
    expect(patches[0]?.postDataJSON()).toEqual({ title: 'Fourth wish, renamed' });
    await page.reload();
    await expect(card(page, 'Fourth wish, renamed')).toBeVisible();
  });
});
