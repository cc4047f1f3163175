import { expect, seedSession, test } from '../fixtures';
import {
  NARROW,
  WIDE,
  gregorianLabel,
  openBoard,
  seeder,
  shiftKey,
  todayKey,
  watchRequests,
} from './helpers';

test.describe.configure({ timeout: 60_000 });

test.describe('day words in English', () => {
  test.use({ viewport: WIDE });

  test('a phrase at either end moves the task; a rejection or a day picked by hand keeps the text', async ({
    signedInPage: page,
  }) => {
    await openBoard(page);
    const posts = watchRequests(page, 'POST', /^\/api\/tasks$/);
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    const day = page.getByLabel('Day', { exact: true });
    const chip = page.getByTestId('day-chip');
    const today = todayKey();
    const tomorrow = shiftKey(today, 1);

    // The word that ties the day to the sentence goes with it, and the chip shows what is saved.
    await field.fill('call mom on  Tomorrow');
    await expect(chip).toHaveText(`→ ${gregorianLabel(tomorrow)}`);
    await expect(page.getByTestId('day-chip-title')).toHaveText('· call mom');
    await expect(day).toHaveValue(tomorrow);
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => posts.length).toBe(1);
    expect(posts[0]?.postDataJSON()).toMatchObject({ title: 'call mom', day: tomorrow });
    // The chip was about that text: the bar goes back to the day it held.
    await expect(chip).toBeHidden();
    await expect(day).toHaveValue(today);

    // Rejected: the text stays as typed, the day as it was, and the chip does not come back.
    await field.fill('Monday meeting notes');
    await expect(chip).toBeVisible();
    await page.getByRole('button', { name: 'Keep the words in the title' }).click();
    await expect(chip).toBeHidden();
    await expect(day).toHaveValue(today);
    await expect(field).toBeFocused();
    await field.pressSequentially(' draft');
    await expect(chip).toBeHidden();
    await field.press('Enter');
    await expect.poll(() => posts.length).toBe(2);
    expect(posts[1]?.postDataJSON()).toMatchObject({
      title: 'Monday meeting notes draft',
      day: today,
    });

    // A day picked by hand after the chip appeared wins.
    await field.fill('gym fri');
    await expect(chip).toBeVisible();
    await day.selectOption({ label: 'Inbox (decide later)' });
    await expect(chip).toBeHidden();
    await field.press('Enter');
    await expect.poll(() => posts.length).toBe(3);
    expect(posts[2]?.postDataJSON()).toEqual({
      uid: expect.any(String),
      title: 'gym fri',
      is_important: false,
      type: 'TASK',
    });

    // The quick-add field reads day words too.
    await day.selectOption(today);
    await page.getByRole('button', { name: 'Add here' }).click();
    const quick = page.getByPlaceholder('Task title…');
    await quick.fill('water plants in 3 days');
    await expect(chip).toHaveText(`→ ${gregorianLabel(shiftKey(today, 3))}`);
    await quick.press('Enter');
    await expect.poll(() => posts.length).toBe(4);
    expect(posts[3]?.postDataJSON()).toMatchObject({
      title: 'water plants',
      day: shiftKey(today, 3),
    });
  });
});

test.describe('day words in Persian', () => {
  test.use({ viewport: NARROW });

  test('a Persian phrase moves the task, labelled in the Jalaali calendar', async ({
    page,
    signedInUser,
    service,
  }) => {
    const user = await seeder(service, signedInUser).api<Record<string, unknown>>(
      'PATCH',
      '/auth/profile',
      { calendar: 'jalali' },
    );
    await seedSession(page, signedInUser.token, user);
    await openBoard(page);
    const posts = watchRequests(page, 'POST', /^\/api\/tasks$/);
    const inTwoDays = shiftKey(todayKey(), 2);

    await page.getByRole('button', { name: 'Add task' }).click();
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    await field.fill('خرید نان پس‌فردا');
    const day = page.getByLabel('Day', { exact: true });
    await expect(day).toHaveValue(inTwoDays);
    // The chip reads the same label as the day list, in the user's calendar.
    const label = (await day.locator('option:checked').textContent())?.replace(' (today)', '');
    expect(label).toMatch(/^\w{3} \d{1,2} [A-Z][a-z]+$/);
    await expect(page.getByTestId('day-chip')).toHaveText(`→ ${label}`);
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => posts.length).toBe(1);
    expect(posts[0]?.postDataJSON()).toMatchObject({ title: 'خرید نان', day: inTwoDays });
  });
});
