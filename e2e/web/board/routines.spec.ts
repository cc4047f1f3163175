import type { Page } from '@playwright/test';
import { axeFindings } from '../axe';
import { expect, seedSession, test } from '../fixtures';
import { proxiedTest } from '../proxy';
import { NARROW, card, openBoard, seeder, shiftKey, todayKey, watchRequests } from './helpers';

// Routines in a narrow window: made from capture words in English and Persian, checked off,
// skipped, missed for a week and stopped. The service keeps one open copy per routine.
test.describe.configure({ timeout: 90_000 });
test.use({ viewport: NARROW });

interface Copy {
  uid: string;
  title: string;
  day: string | null;
  status: string;
  routine_id: number | null;
  repeat: { kind: string } | null;
}
interface Week {
  days: { date: string; important: Copy[]; regular: Copy[] }[];
}

async function capture(page: Page, text: string, chip: string) {
  await page.getByRole('button', { name: 'Add task' }).click();
  const field = page.getByPlaceholder('Capture a thought before it slips away…');
  await field.fill(text);
  await expect(page.getByTestId('repeat-chip')).toHaveText(`↻ ${chip}`);
  await field.press('Enter');
}

test('routines from capture words: checked off, skipped, stopped', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const seed = seeder(service, signedInUser);
  const copies = async (title: string) => {
    const days = [todayKey(), shiftKey(todayKey(), 7)];
    const weeks = await Promise.all(
      days.map((d) => seed.api<Week>('GET', `/tasks/week?start=${d}`)),
    );
    const all = weeks.flatMap((w) => w.days.flatMap((d) => [...d.important, ...d.regular]));
    const seen = new Map(all.filter((t) => t.title === title).map((t) => [t.uid, t]));
    return [...seen.values()];
  };
  const open = (list: Copy[]) => list.filter((t) => t.status !== 'DONE');
  await openBoard(page);
  const posts = watchRequests(page, 'POST', /^\/api\/tasks$/);
  const completes = watchRequests(page, 'POST', /\/complete$/);
  const today = todayKey();
  const tomorrow = shiftKey(today, 1);

  // English: every day, from today.
  await capture(page, 'water plants every day', 'every day');
  await expect.poll(() => posts.length).toBe(1);
  expect(posts[0]?.postDataJSON()).toMatchObject({
    title: 'water plants',
    day: today,
    repeat: { kind: 'DAYS', every: 1, anchor: today },
  });
  const plants = card(page, 'water plants');
  await expect(plants.getByTestId('repeat-badge')).toHaveText('↻ every day');

  // Checked off: the next copy is made on the device and by the service under one uid.
  await plants.getByRole('button', { name: 'Mark as done' }).click();
  await expect.poll(() => completes.length).toBe(1);
  const next = completes[0]?.postDataJSON() as { next_uid: string; next_day: string };
  expect(next.next_day).toBe(tomorrow);
  await expect
    .poll(async () => open(await copies('water plants')).map((t) => [t.uid, t.day?.slice(0, 10)]))
    .toEqual([[next.next_uid, tomorrow]]);

  // Persian: هر روز ("every day"), skipped from its sheet.
  await capture(page, 'ورزش هر روز', 'every day');
  await expect.poll(() => posts.length).toBe(2);
  expect(posts[1]?.postDataJSON()).toMatchObject({ title: 'ورزش', repeat: { kind: 'DAYS' } });
  await card(page, 'ورزش').getByRole('button', { name: 'ورزش' }).click();
  const sheet = page.getByRole('dialog', { name: 'ورزش' });
  await expect(sheet.getByTestId('repeat-words')).toHaveText('↻ every day');
  expect(await axeFindings(page)).toEqual([]);
  const skips = watchRequests(page, 'POST', /\/skip$/);
  await sheet.getByRole('button', { name: 'Skip this time' }).click();
  await expect(sheet).toBeHidden();
  await expect(card(page, 'ورزش')).toHaveCount(0);
  await expect.poll(() => skips.length).toBe(1);
  await expect
    .poll(async () => open(await copies('ورزش')).map((t) => t.day?.slice(0, 10)))
    .toEqual([tomorrow]);

  // Persian weekday words: هر دوشنبه ("every Monday").
  await capture(page, 'جلسه هر دوشنبه', 'every Monday');
  await expect.poll(() => posts.length).toBe(3);
  expect(posts[2]?.postDataJSON()).toMatchObject({
    title: 'جلسه',
    repeat: { kind: 'WEEKS', weekdays: [1] },
  });

  // The day's own quick-add field reads repeat words too, from its day.
  await page.getByRole('button', { name: 'Add here' }).click();
  const quick = page.getByPlaceholder('Task title…');
  await quick.fill('feed fish every 2 days');
  await expect(page.getByTestId('repeat-chip')).toHaveText('↻ every 2 days');
  await quick.press('Enter');
  await expect.poll(() => posts.length).toBe(4);
  expect(posts[3]?.postDataJSON()).toMatchObject({
    title: 'feed fish',
    day: today,
    repeat: { kind: 'DAYS', every: 2, anchor: today },
  });
  await quick.press('Escape');

  // Stopped: the copy stays as an ordinary task.
  await capture(page, 'stretch every 3 days', 'every 3 days');
  await expect.poll(() => posts.length).toBe(5);
  await card(page, 'stretch').getByRole('button', { name: 'stretch' }).click();
  const stretch = page.getByRole('dialog', { name: 'stretch' });
  await stretch.getByRole('button', { name: 'Stop repeating' }).click();
  await expect(stretch.getByRole('button', { name: 'Repeat…' })).toBeVisible();
  await expect
    .poll(async () => (await copies('stretch')).map((t) => [t.status, t.repeat]))
    .toEqual([['TODO', null]]);
  await page.keyboard.press('Escape');
  await expect(stretch).toBeHidden();
  await expect(card(page, 'stretch').getByTestId('repeat-badge')).toHaveCount(0);
  expect(await axeFindings(page)).toEqual([]);
});

test('a routine missed for a week is one card on today, never left behind', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const seed = seeder(service, signedInUser);
  const today = todayKey();
  const weekAgo = shiftKey(today, -7);
  // The service's clock is the real one: the routine began a week ago and was never touched.
  await seed.api('POST', '/tasks', {
    title: 'take vitamins',
    is_important: false,
    type: 'TASK',
    day: weekAgo,
    repeat: {
      kind: 'DAYS',
      every: 1,
      calendar: 'gregorian',
      week_start: 6,
      anchor: weekAgo,
    },
  });
  // The page's clock a moment later the same day, and it runs on: a timed read comes back
  // with the same one card.
  await page.clock.install({ time: new Date() });
  await openBoard(page);
  await expect(card(page, 'take vitamins')).toHaveCount(1);
  await expect(page.getByRole('button', { name: 'Fresh start' })).toHaveCount(0);
  await page.clock.runFor(20_000);
  await expect(card(page, 'take vitamins')).toHaveCount(1);

  // Seven due days before today, none done: a plain count, nothing more.
  await card(page, 'take vitamins').getByRole('button', { name: 'take vitamins' }).click();
  const sheet = page.getByRole('dialog', { name: 'take vitamins' });
  await expect(sheet.getByText('Done 0 of the last 7')).toBeVisible();
  expect(await axeFindings(page)).toEqual([]);
  await page.keyboard.press('Escape');
  await expect(sheet).toBeHidden();

  const completes = watchRequests(page, 'POST', /\/complete$/);
  await card(page, 'take vitamins').getByRole('button', { name: 'Mark as done' }).click();
  await expect.poll(() => completes.length).toBe(1);
  expect(completes[0]?.postDataJSON()).toMatchObject({ next_day: shiftKey(today, 1) });
  await expect(
    card(page, 'take vitamins').getByRole('button', { name: 'Mark as done' }),
  ).toHaveCount(0);
  expect(await axeFindings(page)).toEqual([]);
});

// The service is out of reach: the check-off shows the next copy at once (made on the device),
// and once the service answers again the replay makes it exactly once, under the same uid.
proxiedTest(
  'a routine checked off while unreachable shows its next copy, and it arrives once',
  async ({ page, signedInUser, service, serviceProxy: proxy }) => {
    const today = todayKey();
    const tomorrow = shiftKey(today, 1);
    // The week starts today, so tomorrow is in the shown (and stored) week whatever the date.
    const weekday = new Date(`${today}T00:00:00Z`).getUTCDay();
    await service.api(signedInUser.token, 'PATCH', '/auth/profile', { week_start_day: weekday });
    const { token, user } = await service.login(signedInUser.email, signedInUser.password);
    await seedSession(page, token, user);
    await service.api(token, 'POST', '/tasks', {
      title: 'feed the cat',
      is_important: false,
      type: 'TASK',
      day: today,
      repeat: { kind: 'DAYS', every: 1, calendar: 'gregorian', week_start: weekday, anchor: today },
    });
    const copies = async () => {
      const week = await service.api<Week>(token, 'GET', '/tasks/week');
      return week.days
        .flatMap((d) => [...d.important, ...d.regular])
        .filter((t) => t.title === 'feed the cat')
        .map((t) => [t.status, t.day?.slice(0, 10)]);
    };
    await openBoard(page);

    proxy.refuseApi = true;
    await card(page, 'feed the cat').getByRole('button', { name: 'Mark as done' }).click();
    await expect(page.getByRole('button', { name: '1 change waiting to sync' })).toBeVisible();
    await page.getByRole('button', { name: 'Next day' }).click();
    await expect(
      card(page.getByRole('list', { name: 'Open tasks' }), 'feed the cat'),
    ).toBeVisible();
    expect(await copies()).toEqual([['TODO', today]]);

    proxy.refuseApi = false;
    await page.reload();
    await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
    await expect.poll(copies).toEqual([
      ['DONE', today],
      ['TODO', tomorrow],
    ]);
    await page.reload();
    await expect(page.getByRole('button', { name: /^Synced/ })).toBeVisible({ timeout: 20_000 });
    expect(await copies()).toEqual([
      ['DONE', today],
      ['TODO', tomorrow],
    ]);
  },
);
