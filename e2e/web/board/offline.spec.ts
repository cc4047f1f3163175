import { expect } from '../fixtures';
import { proxiedTest } from '../proxy';
import { card, openBoard } from './helpers';

// The page talks to the real service through a loopback proxy that can make the service
// unreachable or lose an answer.
const test = proxiedTest;
test.describe.configure({ timeout: 90_000 });

interface WeekAnswer {
  days: { date: string; important: Task[]; regular: Task[] }[];
}
interface Task {
  id: number;
  title: string;
  status: string;
  estimate_min: number | null;
}

async function tasksTitled(api: () => Promise<WeekAnswer>, title: string): Promise<Task[]> {
  const week = await api();
  return week.days.flatMap((d) => [...d.important, ...d.regular]).filter((t) => t.title === title);
}

async function capture(page: import('@playwright/test').Page, title: string) {
  const field = page.getByPlaceholder('Capture a thought before it slips away…');
  await field.fill(title);
  await field.press('Enter');
}

test('capture and check-off while unreachable survive a reload and arrive once', async ({
  signedInPage: page,
  signedInUser,
  service,
  serviceProxy: proxy,
}) => {
  const week = () => service.api<WeekAnswer>(signedInUser.token, 'GET', '/tasks/week');
  await page.goto('/app');
  await expect(page.getByRole('button', { name: 'Add here' })).toBeVisible({ timeout: 15_000 });

  proxy.refuseApi = true;
  await capture(page, 'Thought while away');
  const open = page.getByRole('list', { name: 'Open tasks' });
  await expect(card(open, 'Thought while away')).toBeVisible();
  await expect(page.getByRole('button', { name: '1 change waiting to sync' })).toBeVisible();
  await card(open, 'Thought while away').getByRole('button', { name: 'Mark as done' }).click();
  await expect(page.getByRole('button', { name: '2 changes waiting to sync' })).toBeVisible();

  // Reload while the service is still unreachable: the stored week with the changes on it.
  await page.reload();
  await expect(page.getByRole('button', { name: 'Completed (1)' })).toBeVisible({
    timeout: 15_000,
  });
  await expect(page.getByRole('button', { name: '2 changes waiting to sync' })).toBeVisible();
  expect(await tasksTitled(week, 'Thought while away')).toEqual([]);

  proxy.refuseApi = false;
  await page.reload();
  await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
  await expect
    .poll(async () => (await tasksTitled(week, 'Thought while away')).map((t) => t.status))
    .toEqual(['DONE']);
  await expect(page.getByRole('button', { name: 'Completed (1)' })).toBeVisible();
});

test('a capture made while the system says offline is stored, and arrives once after a restart', async ({
  signedInPage: page,
  signedInUser,
  service,
  context,
}) => {
  const week = () => service.api<WeekAnswer>(signedInUser.token, 'GET', '/tasks/week');
  await page.goto('/app');
  await expect(page.getByRole('button', { name: 'Add here' })).toBeVisible({ timeout: 15_000 });

  await context.setOffline(true);
  await expect(
    page.getByRole('button', { name: "Offline — changes will sync once you're back online" }),
  ).toBeVisible();
  await capture(page, 'Kept on this device');
  await expect(
    page.getByRole('button', { name: 'Offline — 1 change waiting to sync' }),
  ).toBeVisible();
  await page.close();

  await context.setOffline(false);
  const again = await context.newPage();
  await again.goto('/app');
  await expect(again.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
  await expect(card(again, 'Kept on this device')).toHaveCount(1);
  expect((await tasksTitled(week, 'Kept on this device')).length).toBe(1);
});

// The replay carries the first attempt's Idempotency-Key, so the service answers it with the
// stored answer instead of making a second task.
test('a create whose answer was lost makes exactly one task', async ({
  signedInPage: page,
  signedInUser,
  service,
  serviceProxy: proxy,
}) => {
  const week = () => service.api<WeekAnswer>(signedInUser.token, 'GET', '/tasks/week');
  await page.goto('/app');
  await expect(page.getByRole('button', { name: 'Add here' })).toBeVisible({ timeout: 15_000 });

  const lost = proxy.dropNextAnswer('POST', /^\/api\/tasks$/);
  await capture(page, 'Answer lost');
  await lost;
  // The queued create may be replayed at once (the next good read starts a replay) or after the
  // reload; either way it must land once.
  await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
  await page.reload();
  await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
  await expect(card(page, 'Answer lost')).toHaveCount(1);
  expect((await tasksTitled(week, 'Answer lost')).length).toBe(1);
});

// A task deleted while its create is still on its way: whether the create's answer comes
// late or is lost, the task ends deleted on the service, off the board, with one DELETE.
for (const fate of ['release', 'drop'] as const) {
  test(`a task deleted while its create is on its way stays deleted (answer ${fate === 'release' ? 'late' : 'lost'})`, async ({
    signedInPage: page,
    signedInUser,
    service,
    serviceProxy: proxy,
  }) => {
    const week = () => service.api<WeekAnswer>(signedInUser.token, 'GET', '/tasks/week');
    await openBoard(page);
    const deletes: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'DELETE') deletes.push(new URL(r.url()).pathname);
    });

    const holding = proxy.holdNextAnswer('POST', /^\/api\/tasks$/);
    await capture(page, 'Gone before it landed');
    const held = await holding;
    expect(await tasksTitled(week, 'Gone before it landed')).toHaveLength(1);

    await card(page, 'Gone before it landed')
      .getByRole('button', { name: 'Gone before it landed' })
      .click();
    await page.getByRole('button', { name: 'Delete task' }).click();
    await page.getByRole('status').getByRole('button', { name: 'Dismiss' }).click();
    await expect(card(page, 'Gone before it landed')).toHaveCount(0);
    held[fate]();

    await expect
      .poll(() => tasksTitled(week, 'Gone before it landed'), { timeout: 20_000 })
      .toEqual([]);
    await expect(card(page, 'Gone before it landed')).toHaveCount(0);
    await page.reload();
    await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
    await expect(card(page, 'Gone before it landed')).toHaveCount(0);
    expect(deletes).toHaveLength(1);
  });
}

// Answers the service would not give a second time leave the change queued: the replay
// tries again after the named wait or its own back-off, and the change lands once.
test('a capture and check-off replayed through a busy, failing and rate-limited service arrive once', async ({
  signedInPage: page,
  signedInUser,
  service,
  serviceProxy: proxy,
}) => {
  const week = () => service.api<WeekAnswer>(signedInUser.token, 'GET', '/tasks/week');
  await openBoard(page);

  proxy.refuseApi = true;
  await capture(page, 'Through the storm');
  const open = page.getByRole('list', { name: 'Open tasks' });
  await card(open, 'Through the storm').getByRole('button', { name: 'Mark as done' }).click();
  await expect(page.getByRole('button', { name: '2 changes waiting to sync' })).toBeVisible();

  const busy = { message: 'The board is busy right now. Try again in a moment.' };
  proxy.answerNext('POST', /^\/api\/tasks$/, [
    { status: 503, headers: { 'Retry-After': '1' }, body: busy },
    { status: 500, body: { message: 'Something went wrong.' } },
    { status: 429, body: { message: 'Too many requests.' } },
  ]);
  proxy.answerNext('POST', /^\/api\/tasks\/[\w-]+\/complete$/, [{ status: 502 }]);
  proxy.refuseApi = false;
  await page.reload();

  await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 30_000 });
  expect((await tasksTitled(week, 'Through the storm')).map((t) => t.status)).toEqual(['DONE']);
  await expect(page.getByRole('button', { name: 'Completed (1)' })).toBeVisible();
});

test('a queued change the service refuses is listed in the sync pop-up, also after a reload', async ({
  signedInPage: page,
  serviceProxy: proxy,
}) => {
  await openBoard(page);
  proxy.refuseApi = true;
  await capture(page, 'Refused on arrival');
  await expect(page.getByRole('button', { name: '1 change waiting to sync' })).toBeVisible();

  proxy.answerNext('POST', /^\/api\/tasks$/, [
    { status: 400, body: { message: 'That title cannot be saved.' } },
  ]);
  proxy.refuseApi = false;
  await page.reload();
  const indicator = page.getByRole('button', { name: /1 change not saved/ });
  await expect(indicator).toBeVisible({ timeout: 20_000 });

  await page.reload();
  await indicator.click();
  const line = page.getByText('Not saved: Refused on arrival — That title cannot be saved.');
  await expect(line).toBeVisible();
  await page
    .getByRole('listitem')
    .filter({ has: line })
    .getByRole('button', { name: 'Dismiss' })
    .click();
  await expect(line).toHaveCount(0);
  await page.reload();
  await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
});

test('a task captured while unreachable, renamed and given an estimate in its sheet, arrives with both', async ({
  signedInPage: page,
  signedInUser,
  service,
  serviceProxy: proxy,
}) => {
  const week = () => service.api<WeekAnswer>(signedInUser.token, 'GET', '/tasks/week');
  await openBoard(page);
  proxy.refuseApi = true;
  await capture(page, 'Draft title');
  await card(page, 'Draft title').getByRole('button', { name: 'Draft title' }).click();
  const sheet = page.getByRole('dialog', { name: 'Draft title' });
  const title = sheet.getByRole('textbox', { name: 'Title' });
  await title.fill('Final title');
  await sheet.getByRole('button', { name: '15m', exact: true }).click(); // the title's blur saves it
  await page.keyboard.press('Escape');
  await expect(card(page, 'Final title')).toBeVisible();

  proxy.refuseApi = false;
  await page.reload();
  await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
  const [made] = await tasksTitled(week, 'Final title');
  expect(made).toMatchObject({ title: 'Final title', estimate_min: 15 });
  expect(await tasksTitled(week, 'Draft title')).toEqual([]);
  await expect(card(page, 'Final title')).toBeVisible();
});

test('a week with no stored copy keeps its navigation while the service is unreachable', async ({
  signedInPage: page,
  serviceProxy: proxy,
}) => {
  await page.setViewportSize({ width: 420, height: 620 });
  await openBoard(page);
  proxy.refuseApi = true;
  // Step day by day into the next week, which was never read.
  const unavailable = page.getByText("This week isn't available offline.");
  for (let i = 0; i < 7 && !(await unavailable.isVisible()); i++) {
    await page.getByRole('button', { name: 'Next day' }).click();
    await page.waitForTimeout(200);
  }
  await expect(unavailable).toBeVisible({ timeout: 20_000 });
  await expect(page.getByRole('button', { name: 'Next day' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Previous day' })).toBeVisible();
  await page.getByRole('button', { name: 'Back to today' }).click();
  await expect(unavailable).toBeHidden();
  await expect(page.getByText('Today', { exact: true })).toBeVisible();
});
