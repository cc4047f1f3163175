import { axeFindings } from '../axe';
import { expect, test, type BoardService, type SignedInUser } from '../fixtures';
import { proxiedTest } from '../proxy';
import { NARROW, WIDE, card, openBoard, seeder, shiftKey, todayKey } from './helpers';

test.use({ viewport: WIDE });

interface Task {
  id: number;
  title: string;
  day: string | null;
  cue?: string | null;
  estimate_min: number | null;
  migrated_count: number;
}
interface HistoryEntry {
  action: string;
  details: string | null;
}

/** Another account with its own left-behind task, which nothing here may touch. */
async function otherUsersTask(service: BoardService) {
  const other = service.createUser();
  const { token } = await service.login(other.email, other.password);
  const task = await service.api<Task>(token, 'POST', '/tasks', {
    title: 'Not yours',
    day: shiftKey(todayKey(), -2),
  });
  return async () => {
    expect(await service.api<Task[]>(token, 'GET', '/tasks/left-behind')).toEqual([
      expect.objectContaining({ id: task.id, day: task.day }),
    ]);
  };
}

/** A task pushed on three times and brought back to today: the card offers a way out. */
async function stuckTask(service: BoardService, user: SignedInUser, title: string) {
  const seed = seeder(service, user);
  const task = await seed.task(title);
  for (let i = 0; i < 3; i++) await seed.api('POST', `/tasks/${task.id}/migrate`);
  await seed.api('PATCH', `/tasks/${task.id}`, { day: todayKey() });
  return task;
}

async function history(service: BoardService, user: SignedInUser, id: number) {
  return service.api<HistoryEntry[]>(user.token, 'GET', `/tasks/${id}/history`);
}

test('a fresh start sends tasks to the inbox, undoes that, and spreads them over the coming days', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const seed = seeder(service, signedInUser);
  const today = todayKey();
  const older = await seed.task('Reply to the landlord', { day: shiftKey(today, -3) });
  // Pushed on once, then put back where it was left.
  await seed.api('POST', `/tasks/${older.id}/migrate`);
  await seed.api('PATCH', `/tasks/${older.id}`, { day: older.day });
  const newer = await seed.task('کتاب را پس بده', { day: shiftKey(today, -1) });
  const checkOther = await otherUsersTask(service);
  await openBoard(page);

  await expect(page.getByText('2 open tasks from earlier days.')).toBeVisible();
  await page.getByRole('button', { name: 'Fresh start' }).click();
  const sheet = page.getByRole('dialog', { name: 'Fresh start' });
  await expect(sheet.getByText('No catching up needed. Choose where these go.')).toBeVisible();
  // The pushed badge speaks as the card's does.
  await expect(
    sheet.getByTitle(
      'This task has been pushed to the next day 1 time — maybe it needs a decision?',
      { exact: true },
    ),
  ).toContainText('1×');
  await expect(sheet.getByText('کتاب را پس بده')).toHaveAttribute('dir', 'auto');
  await sheet.getByRole('checkbox', { name: /کتاب را پس بده/ }).uncheck();
  await sheet.getByRole('button', { name: 'Send to the inbox' }).click();

  await expect(sheet).toHaveCount(0);
  await expect(page.getByRole('status').filter({ hasText: 'Moved 1 task.' })).toBeVisible();
  await expect(page.getByText('1 open task from earlier days.')).toBeVisible();
  const inbox = await seed.api<Task[]>('GET', '/tasks/inbox');
  expect(inbox.map((t) => t.title)).toEqual(['Reply to the landlord']);
  expect((await history(service, signedInUser, older.id)).at(-1)).toEqual(
    expect.objectContaining({ action: 'MOVED', details: `${older.day} → inbox` }),
  );

  await page
    .getByRole('status')
    .filter({ hasText: 'Moved 1 task.' })
    .getByRole('button', { name: 'Undo' })
    .click();
  await expect(page.getByText('2 open tasks from earlier days.')).toBeVisible();
  expect(await seed.api<Task[]>('GET', '/tasks/inbox')).toEqual([]);

  await page.getByRole('button', { name: 'Fresh start' }).click();
  await sheet.getByRole('button', { name: 'Spread over the coming days' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Moved 2 tasks.' })).toBeVisible();
  await expect(page.getByText(/open tasks? from earlier days/)).toHaveCount(0);
  // No history yet: three a day, so both land today, oldest first, and nothing counts as a push.
  await expect(card(page, 'Reply to the landlord')).toBeVisible();
  await expect(card(page, 'کتاب را پس بده')).toBeVisible();
  for (const id of [older.id, newer.id]) {
    const h = await history(service, signedInUser, id);
    expect(h.at(-1)?.details?.endsWith(`→ ${today}`)).toBe(true);
  }
  await checkOther();
});

proxiedTest(
  'a fresh start without the service waits as one change; its undo outlives a reload',
  async ({ signedInPage: page, signedInUser, service, serviceProxy: proxy }) => {
    test.setTimeout(90_000);
    const seed = seeder(service, signedInUser);
    const today = todayKey();
    const near = await seed.task('Water the plants', { day: shiftKey(today, -2) });
    const far = await seed.task('Return the drill', { day: shiftKey(today, -9) });
    const leftBehind = async () =>
      (await seed.api<Task[]>('GET', '/tasks/left-behind')).map((t) => [t.id, t.day]);
    await openBoard(page);

    await page.getByRole('button', { name: 'Fresh start' }).click();
    await page.getByRole('button', { name: 'Send to the inbox' }).click();
    const toast = page.getByRole('status').filter({ hasText: 'Moved 2 tasks.' });
    // The toast shows once the service made the move; only then is it cut off.
    await expect(toast).toBeVisible();
    proxy.refuseApi = true;
    await toast.getByRole('button', { name: 'Undo' }).click();
    await expect(page.getByRole('button', { name: '2 changes waiting to sync' })).toBeVisible();
    await page.reload();
    await expect(page.getByRole('button', { name: '2 changes waiting to sync' })).toBeVisible({
      timeout: 15_000,
    });
    proxy.refuseApi = false;
    await page.reload();
    await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
    await expect.poll(leftBehind).toEqual([
      [far.id, far.day],
      [near.id, near.day],
    ]);
    await expect(page.getByText('2 open tasks from earlier days.')).toBeVisible();

    // Spread while unreachable: one waiting change, the line gone at once, sent once.
    proxy.refuseApi = true;
    await page.getByRole('button', { name: 'Fresh start' }).click();
    await page.getByRole('button', { name: 'Spread over the coming days' }).click();
    await expect(page.getByRole('button', { name: '1 change waiting to sync' })).toBeVisible();
    await expect(page.getByText(/from earlier days/)).toHaveCount(0);
    proxy.refuseApi = false;
    await page.reload();
    await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
    await expect(card(page, 'Water the plants')).toBeVisible();
    await expect(card(page, 'Return the drill')).toBeVisible();
    await expect(page.getByText(/from earlier days/)).toHaveCount(0);
    for (const task of [near, far]) {
      const moved = (await history(service, signedInUser, task.id)).filter(
        (h) => h.details === `${task.day} → ${today}`,
      );
      expect(moved).toHaveLength(1);
    }
  },
);

test('the quiet line follows the board’s own changes at once, in a narrow window', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  await page.setViewportSize(NARROW);
  const seed = seeder(service, signedInUser);
  const yesterday = shiftKey(todayKey(), -1);
  const done = await seed.task('File the taxes', { day: yesterday });
  await seed.api('POST', `/tasks/${done.id}/complete`);
  const stuck = await stuckTask(service, signedInUser, 'Clean the oven');
  await seed.api('PATCH', `/tasks/${stuck.id}`, { day: yesterday });
  await openBoard(page);
  await expect(page.getByText('1 open task from earlier days.')).toBeVisible();
  await page.getByRole('button', { name: 'Previous day' }).first().click();

  // The line is read every minute; each of these must show well within that.
  const stuckBadge = card(page, 'Clean the oven').getByRole('button', { name: 'Stuck? 3×' });
  // Its hint is for screen readers only: a tooltip would cover the sheet it opens.
  await expect(stuckBadge).toHaveAccessibleDescription(
    'This task has been pushed to the next day 3 times — maybe it needs a decision?',
  );
  await expect(stuckBadge).not.toHaveAttribute('title');
  await stuckBadge.click();
  await page
    .getByRole('dialog', { name: "Let's make this easier" })
    .getByRole('button', { name: 'Park it in the inbox' })
    .click();
  await expect(page.getByText(/from earlier days/)).toHaveCount(0);

  await page.getByRole('button', { name: 'Completed (1)' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Mark as not done' }).click();
  await expect(page.getByText('1 open task from earlier days.')).toBeVisible();

  await page.getByRole('button', { name: 'Add here' }).click();
  await page.getByRole('textbox', { name: 'Task title' }).fill('Call the bank back');
  await page.keyboard.press('Enter');
  await expect(page.getByText('2 open tasks from earlier days.')).toBeVisible();
  expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(NARROW.width);

  // A long pile scrolls inside the sheet; the way out stays in reach.
  for (let i = 0; i < 20; i++) await seed.task(`Old thing ${i}`, { day: shiftKey(yesterday, -i) });
  await page.reload();
  await page.getByRole('button', { name: 'Fresh start' }).click();
  const sheet = page.getByRole('dialog', { name: 'Fresh start' });
  await expect(sheet.getByRole('checkbox')).toHaveCount(22);
  for (const name of ['Spread over the coming days', 'Send to the inbox', 'Let them go'])
    await expect(sheet.getByRole('button', { name })).toBeInViewport();

  // Let go as a pile: one toast, whose Undo brings them all back; dismissed, they are gone.
  await sheet.getByRole('button', { name: 'Let them go' }).click();
  const toast = page.getByRole('status').filter({ hasText: 'Let go of 22 tasks' });
  await expect(toast).toBeVisible();
  await expect(page.getByRole('status').filter({ hasText: 'Let go of' })).toHaveCount(1);
  await expect(page.getByText(/from earlier days/)).toHaveCount(0);
  await toast.getByRole('button', { name: 'Undo' }).click();
  await expect(page.getByText('22 open tasks from earlier days.')).toBeVisible();
  await page.getByRole('button', { name: 'Fresh start' }).click();
  await sheet.getByRole('button', { name: 'Let them go' }).click();
  await toast.getByRole('button', { name: 'Dismiss' }).click();
  await expect.poll(() => seed.api<Task[]>('GET', '/tasks/left-behind')).toEqual([]);
  await expect(page.getByText(/from earlier days/)).toHaveCount(0);
});

test('a stuck task can be made tiny or parked, the choice is recorded, and the prompt is answered', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const tiny = await stuckTask(service, signedInUser, 'Write the report');
  const parked = await stuckTask(service, signedInUser, 'Sort the photos');
  const steps = await stuckTask(service, signedInUser, 'Plan the trip');
  await openBoard(page);
  const stuckButton = (title: string) =>
    card(page, title).getByRole('button', { name: /^Stuck\?/ });

  await card(page, 'Plan the trip').getByRole('button', { name: 'Stuck? 3×' }).click();
  await page
    .getByRole('dialog', { name: "Let's make this easier" })
    .getByRole('button', { name: 'Break it into steps' })
    .click();
  const detail = page.getByRole('dialog', { name: 'Plan the trip' });
  await expect(detail.getByPlaceholder('Add a small step…')).toBeFocused();
  await expect
    .poll(async () => (await history(service, signedInUser, steps.id)).at(-1))
    .toEqual(expect.objectContaining({ action: 'RESCUED', details: 'steps' }));
  await page.keyboard.press('Escape');
  // The way out answered the question: the card keeps its count, not the prompt.
  await expect(stuckButton('Plan the trip')).toHaveCount(0);
  await expect(card(page, 'Plan the trip')).toContainText('3×');

  await card(page, 'Write the report').getByRole('button', { name: 'Stuck? 3×' }).click();
  let sheet = page.getByRole('dialog', { name: "Let's make this easier" });
  await sheet.getByRole('button', { name: 'Make it tiny' }).click();
  await expect(sheet.getByLabel('Make it tiny')).toHaveValue('Just start: Write the report');
  await sheet.getByRole('button', { name: 'Save' }).click();
  await expect(card(page, 'Just start: Write the report')).toBeVisible();
  await expect(stuckButton('Just start: Write the report')).toHaveCount(0);
  await expect
    .poll(async () => (await history(service, signedInUser, tiny.id)).at(-1))
    .toEqual(expect.objectContaining({ action: 'RESCUED', details: 'tiny' }));
  const after = (await seedTasks(service, signedInUser)).find((t) => t.id === tiny.id);
  expect(after?.estimate_min).toBe(2);
  expect(after?.migrated_count).toBe(3);

  // Parking is a move like any other: its toast takes it back to the day it left.
  await card(page, 'Sort the photos').getByRole('button', { name: 'Stuck? 3×' }).click();
  sheet = page.getByRole('dialog', { name: "Let's make this easier" });
  await sheet.getByRole('button', { name: 'Park it in the inbox' }).click();
  await expect
    .poll(async () => (await seedTasks(service, signedInUser)).find((t) => t.id === parked.id)?.day)
    .toBeNull();
  expect((await history(service, signedInUser, parked.id)).at(-1)).toEqual(
    expect.objectContaining({ action: 'RESCUED', details: 'parked' }),
  );
  const inbox = page.getByRole('region', { name: 'Inbox' });
  await expect(card(inbox, 'Sort the photos')).toBeVisible();
  await expect(
    card(inbox, 'Sort the photos').getByRole('button', { name: /^Stuck\?/ }),
  ).toHaveCount(0);
  await page
    .getByRole('status')
    .filter({ hasText: 'Parked "Sort the photos" in the inbox' })
    .getByRole('button', { name: 'Undo' })
    .click();
  await expect
    .poll(async () => (await seedTasks(service, signedInUser)).find((t) => t.id === parked.id)?.day)
    .toBe(todayKey());
  await expect(card(inbox, 'Sort the photos')).toHaveCount(0);
});

proxiedTest(
  'a way out chosen while the service is unreachable shows at once and is recorded once it is back',
  async ({ signedInPage: page, signedInUser, service, serviceProxy: proxy }) => {
    const tiny = await stuckTask(service, signedInUser, 'Write the report');
    const parked = await stuckTask(service, signedInUser, 'Sort the photos');
    await seeder(service, signedInUser).task('Someday', { day: null });
    await openBoard(page);
    const inbox = page.getByRole('region', { name: 'Inbox' });
    // The inbox has been read: a task parked in it has somewhere to show.
    await expect(card(inbox, 'Someday')).toBeVisible();
    proxy.refuseApi = true;

    await card(page, 'Write the report').getByRole('button', { name: 'Stuck? 3×' }).click();
    const sheet = page.getByRole('dialog', { name: "Let's make this easier" });
    await sheet.getByRole('button', { name: 'Make it tiny' }).click();
    await sheet.getByRole('button', { name: 'Save' }).click();
    await card(page, 'Sort the photos').getByRole('button', { name: 'Stuck? 3×' }).click();
    await sheet.getByRole('button', { name: 'Park it in the inbox' }).click();
    await expect(card(inbox, 'Sort the photos')).toBeVisible();
    await expect(card(page, 'Just start: Write the report')).toContainText('2m');
    await expect(page.getByRole('button', { name: '2 changes waiting to sync' })).toBeVisible();

    proxy.refuseApi = false;
    await page.reload();
    await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
    for (const [task, details] of [
      [tiny, 'tiny'],
      [parked, 'parked'],
    ] as const) {
      const rescued = (await history(service, signedInUser, task.id)).filter(
        (h) => h.action === 'RESCUED',
      );
      expect(rescued).toEqual([expect.objectContaining({ details })]);
    }
    await expect(card(inbox, 'Sort the photos')).toBeVisible();
    await expect(card(page, 'Just start: Write the report')).toBeVisible();
  },
);

async function seedTasks(service: BoardService, user: SignedInUser): Promise<Task[]> {
  const week = await service.api<{ days: { important: Task[]; regular: Task[] }[] }>(
    user.token,
    'GET',
    '/tasks/week',
  );
  const inbox = await service.api<Task[]>(user.token, 'GET', '/tasks/inbox');
  return [...week.days.flatMap((d) => [...d.important, ...d.regular]), ...inbox];
}

/** Three finished calls in a category, a little recorded work each: enough to learn from. */
async function learnCalls(service: BoardService, user: SignedInUser, categoryId: number) {
  const seed = seeder(service, user);
  for (let i = 0; i < 3; i++) {
    const task = await seed.api<Task>('POST', '/tasks', {
      title: `Call ${i}`,
      type: 'CALL',
      day: todayKey(),
      category_id: categoryId,
    });
    await seed.api('POST', `/tasks/${task.id}/start`);
    await seed.api('POST', `/tasks/${task.id}/stop`, {});
    await seed.api('POST', `/tasks/${task.id}/complete`);
  }
}

test('estimates learned from finished work show in capture, the sheet and the day header', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  await seeder(service, signedInUser).task('Call the plumber', { type: 'CALL' });
  await openBoard(page);
  // Nothing learned yet: no hint, no planned line, no usual in the sheet.
  await page.getByRole('button', { name: 'Task type: Task' }).click();
  await page.getByRole('menuitemradio', { name: 'Call' }).click();
  await expect(page.getByText(/usually take you/)).toHaveCount(0);
  await expect(page.getByText(/planned/)).toHaveCount(0);
  await card(page, 'Call the plumber').getByRole('button', { name: 'Call the plumber' }).click();
  await expect(page.getByRole('button', { name: '15m' })).toBeVisible();
  await expect(page.getByText(/your usual/)).toHaveCount(0);

  const home = await seeder(service, signedInUser).api<{ id: number }>('POST', '/categories', {
    name: 'خانه',
    icon: 'Home',
  });
  await learnCalls(service, signedInUser, home.id);
  await page.reload();
  await expect(card(page, 'Call the plumber')).toBeVisible();
  await page.getByRole('button', { name: 'Task type: Task' }).click();
  await page.getByRole('menuitemradio', { name: 'Call' }).click();
  await expect(page.getByText('Calls usually take you about 1 min.')).toBeVisible();
  // The category wins; its Persian name sits inside the English sentence, read left to right.
  await page.getByRole('button', { name: 'Set category' }).click();
  await page.getByRole('menuitemradio', { name: 'خانه' }).click();
  const hint = page.getByText('خانه tasks usually take you about 1 min.');
  await expect(hint).toBeVisible();
  expect(await hint.evaluate((el) => getComputedStyle(el).direction)).toBe('ltr');
  // What was learned is a hint, never a plan: the day header counts only estimates set by hand.
  await expect(page.getByText(/planned/)).toHaveCount(0);

  await card(page, 'Call the plumber').getByRole('button', { name: 'Call the plumber' }).click();
  const sheet = page.getByRole('dialog', { name: 'Call the plumber' });
  await sheet.getByRole('button', { name: 'your usual: 1m' }).click();
  await expect(sheet.getByRole('button', { name: 'your usual: 1m' })).toHaveAttribute(
    'aria-pressed',
    'true',
  );
});

test('a start cue is saved on leaving the field and shown under the card, right to left for Persian', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const task = await seeder(service, signedInUser).task('Stretch');
  await openBoard(page);
  await card(page, 'Stretch').getByRole('button', { name: 'Stretch' }).click();
  const sheet = page.getByRole('dialog', { name: 'Stretch' });
  const field = sheet.getByLabel('Start cue');
  await expect(field).toHaveAttribute('placeholder', "When I…, I'll start");
  await field.fill('  وقتی چای دم کشید  ');
  await field.blur();
  await expect
    .poll(async () => (await seedTasks(service, signedInUser)).find((t) => t.id === task.id)?.cue)
    .toBe('وقتی چای دم کشید');
  expect((await history(service, signedInUser, task.id)).at(-1)).toEqual(
    expect.objectContaining({ action: 'CUE_SET' }),
  );
  await sheet.getByRole('button', { name: 'Close' }).first().click();
  const cue = card(page, 'Stretch').getByText('وقتی چای دم کشید');
  await expect(cue).toHaveAttribute('dir', 'auto');
  expect(await cue.evaluate((el) => getComputedStyle(el).direction)).toBe('rtl');
  await expect(card(page, 'Stretch').getByText('↳')).toBeVisible();

  // The bound is shown as a quiet count; an emptied field clears the cue, also on Escape.
  await card(page, 'Stretch').getByRole('button', { name: 'Stretch' }).click();
  await field.fill('x'.repeat(130));
  await expect(field).toHaveValue('x'.repeat(120));
  await expect(sheet.getByText('120/120')).toBeVisible();
  await field.fill('');
  await page.keyboard.press('Escape');
  await expect(sheet).toHaveCount(0);
  await expect
    .poll(async () => (await seedTasks(service, signedInUser)).find((t) => t.id === task.id)?.cue)
    .toBeNull();
  await expect(card(page, 'Stretch').getByText('↳')).toHaveCount(0);
});

for (const theme of ['light', 'dark']) {
  test(`the relief sheets in the ${theme} theme are kept by the keyboard and have no axe violations`, async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    await page.addInitScript((t) => localStorage.setItem('theme', t), theme);
    const seed = seeder(service, signedInUser);
    const yesterday = shiftKey(todayKey(), -1);
    // Pushed once each: the plain pill on a card and in the fresh start's list.
    for (const [title, day] of [
      ['Left behind', yesterday],
      ['Pushed once', todayKey()],
    ] as const) {
      const task = await seed.task(title, { day });
      await seed.api('POST', `/tasks/${task.id}/migrate`);
      await seed.api('PATCH', `/tasks/${task.id}`, { day });
    }
    const stuck = await stuckTask(service, signedInUser, 'Stuck one');
    await seed.api('PATCH', `/tasks/${stuck.id}`, { cue: `when I sit down${'.'.repeat(90)}` });
    await seed.api('PATCH', `/tasks/${stuck.id}`, { estimate_min: 30 });
    await openBoard(page);
    await expect(page.getByText('1 open task from earlier days.')).toBeVisible();
    await expect(page.getByText('≈ 30m planned')).toBeVisible();
    expect(await axeFindings(page)).toEqual([]);

    const freshStart = page.getByRole('button', { name: 'Fresh start' });
    await freshStart.click();
    const fresh = page.getByRole('dialog', { name: 'Fresh start' });
    await expect(fresh.getByRole('button', { name: 'Close' })).toBeFocused();
    expect(await axeFindings(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await expect(freshStart).toBeFocused();

    const badge = card(page, 'Stuck one').getByRole('button', { name: 'Stuck? 3×' });
    await badge.click();
    const sheet = page.getByRole('dialog', { name: "Let's make this easier" });
    await sheet.getByRole('button', { name: 'Make it tiny' }).click();
    await expect(sheet.getByRole('textbox', { name: 'Make it tiny' })).toBeFocused();
    expect(await axeFindings(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await expect(badge).toBeFocused();

    // The detail sheet with its start cue near the bound.
    await card(page, 'Stuck one').getByRole('button', { name: 'Stuck one' }).click();
    await expect(
      page.getByRole('dialog', { name: 'Stuck one' }).getByText('105/120'),
    ).toBeVisible();
    expect(await axeFindings(page)).toEqual([]);
  });
}
