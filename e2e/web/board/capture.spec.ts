import { expect, test } from '../fixtures';
import { NARROW, WIDE, card, openBoard, seeder, todayKey, watchRequests } from './helpers';

// Scenario tests with real waits (the undo window, the banner) on a shared, busy machine.
test.describe.configure({ timeout: 60_000 });

test.describe('capture on a narrow window', () => {
  test.use({ viewport: NARROW });

  test('the add panel captures to a day and to the inbox; the card keeps its uid when the service copy arrives', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const seed = seeder(service, signedInUser);
    const category = await seed.api<{ id: number }>('POST', '/categories', {
      name: 'Errands',
      icon: 'Car',
    });
    await openBoard(page);
    const posts = watchRequests(page, 'POST', /^\/api\/tasks$/);

    // Hold the service's answer so the card made here can be seen on its own.
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/api/tasks', async (route) => {
      if (route.request().method() === 'POST') await held;
      await route.continue();
    });

    await page.getByRole('button', { name: 'Add task' }).click();
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    await expect(field).toBeFocused();
    await field.fill('   Call the bank   ');
    await page.getByRole('button', { name: 'Task type: Task' }).click();
    await page.getByRole('menuitemradio', { name: 'Call' }).click();
    await page.getByRole('button', { name: 'Set category' }).click();
    await page.getByRole('menuitemradio', { name: 'Errands' }).click();
    await page.getByRole('button', { name: 'Add', exact: true }).click();

    // The panel closes and the card shows at once under the uid made here, without a service id.
    await expect(field).toBeHidden();
    const newCard = card(page, 'Call the bank');
    await expect(newCard).toBeVisible();
    expect(await newCard.getAttribute('data-task-id')).toBe('0');
    const uid = await newCard.getAttribute('data-task-uid');
    expect(uid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await expect(newCard).not.toContainText('Errands'); // no category until the service's copy
    // The card shows before its request goes out, which carries its uid.
    await expect
      .poll(() => posts[0]?.postDataJSON())
      .toEqual({
        uid,
        title: 'Call the bank',
        day: todayKey(),
        is_important: false,
        type: 'CALL',
        category_id: category.id,
      });
    release();
    await expect
      .poll(async () => Number(await newCard.getAttribute('data-task-id')))
      .toBeGreaterThan(0);
    expect(await newCard.getAttribute('data-task-uid')).toBe(uid);
    await expect(newCard).toContainText('Errands');
    await expect(newCard).toContainText('Call');

    // To the inbox: no day is sent and the card heads the inbox section.
    await page.getByRole('button', { name: 'Add task' }).click();
    await page.getByLabel('Day', { exact: true }).selectOption({ label: 'Inbox (decide later)' });
    await field.fill('Someday: learn to juggle');
    await field.press('Enter');
    const inbox = page.getByRole('region', { name: 'Inbox' });
    await expect(inbox.locator('li').first()).toContainText('Someday: learn to juggle');
    await expect
      .poll(() => posts[1]?.postDataJSON())
      .toEqual({
        uid: expect.any(String),
        title: 'Someday: learn to juggle',
        is_important: false,
        type: 'TASK',
      });
  });

  test('an empty capture sends nothing and keeps the panel open', async ({
    signedInPage: page,
  }) => {
    await openBoard(page);
    const posts = watchRequests(page, 'POST', /^\/api\/tasks$/);
    await page.getByRole('button', { name: 'Add task' }).click();
    await page.getByPlaceholder('Capture a thought before it slips away…').fill('    ');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect(page.getByRole('dialog', { name: 'Add a task' })).toBeVisible();
    await page.getByRole('button', { name: 'Close' }).first().click();
    await expect(page.getByRole('dialog', { name: 'Add a task' })).toBeHidden();
    expect(posts).toHaveLength(0);
  });
});

test.describe('capture on a wide window', () => {
  test.use({ viewport: WIDE });

  test('what is typed while the week loads stays in the bar when the week arrives', async ({
    signedInPage: page,
  }) => {
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/api/tasks/week**', async (route) => {
      await held;
      await route.continue();
    });
    await page.goto('/app');
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    await field.fill('Book the dentist');
    release();
    await expect(page.getByRole('button', { name: 'Add here' })).toBeVisible({ timeout: 15_000 });
    await expect(field).toHaveValue('Book the dentist');
  });

  test('the bar resets after a capture but keeps its day; quick-add files plain tasks on the column day', async ({
    signedInPage: page,
  }) => {
    await openBoard(page);
    const posts = watchRequests(page, 'POST', /^\/api\/tasks$/);
    const field = page.getByPlaceholder('Capture a thought before it slips away…');
    const day = page.getByLabel('Day', { exact: true });
    const tomorrowOption = day.locator('option').nth(2);
    const chosen = await tomorrowOption.getAttribute('value');
    await day.selectOption(chosen!);
    await field.fill('Pay the gas bill');
    await page.getByRole('button', { name: 'Task type: Task' }).click();
    await page.getByRole('menuitemradio', { name: 'Finance' }).click();
    await page.getByRole('button', { name: 'Mark as important' }).click();
    await field.press('Enter');

    await expect(field).toHaveValue('');
    await expect(page.getByRole('button', { name: 'Task type: Task' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Mark as important' })).toHaveAttribute(
      'aria-pressed',
      'false',
    );
    await expect(day).toHaveValue(chosen!);
    expect(posts[0]?.postDataJSON()).toMatchObject({
      title: 'Pay the gas bill',
      day: chosen,
      is_important: true,
      type: 'FINANCE',
    });

    await page.getByRole('button', { name: 'Add here' }).click();
    const quick = page.getByPlaceholder('Task title…');
    await quick.fill('  Stretch  ');
    await quick.press('Enter');
    await expect(quick).toHaveValue('');
    await quick.fill('Drink water');
    await quick.press('Escape');
    await expect(page.getByRole('button', { name: 'Add here' })).toBeVisible();
    await expect(card(page, 'Stretch')).toBeVisible();
    await expect(card(page, 'Drink water')).toHaveCount(0);
    expect(posts).toHaveLength(2);
    expect(posts[1]?.postDataJSON()).toEqual({
      uid: expect.any(String),
      title: 'Stretch',
      day: todayKey(),
      is_important: false,
      type: 'TASK',
    });
  });
});
