import { expect } from '../fixtures';
import { proxiedTest } from '../proxy';
import {
  NARROW,
  addItem,
  card,
  expectNoAxeViolations,
  hideTab,
  openVault,
  pad,
  revealedSecret,
  setUpVault,
} from './helpers';
import { deriveKey, open, seal } from './other-client.mjs';

// The page talks to the real service through a loopback proxy that can cut the connection.
const test = proxiedTest;
test.describe.configure({ timeout: 120_000 });

interface StoredItem {
  id: number;
  title: string;
  username: string | null;
  url_encrypted: string | null;
  secret_encrypted: string;
  note_encrypted: string | null;
}

test('set up, fill, lock on hidden, unlock at the fourth digit, refuse a wrong PIN', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const stored = () => service.api<StoredItem[]>(signedInUser.token, 'GET', '/vault/items');
  await openVault(page);
  await expect(page.getByText('Read this before you start')).toBeVisible();
  await expectNoAxeViolations(page, 'the warnings');

  await page.getByRole('button', { name: 'I understand — set it up' }).click();
  await expect(page.getByText('Choose a PIN (at least 4 digits)')).toBeVisible();
  await pad(page).type('13579');
  await expect(pad(page).dots()).toHaveCount(4);
  await expectNoAxeViolations(page, 'the choice of a PIN');
  await page.getByRole('button', { name: 'Continue' }).click();
  await pad(page).type('1111');
  await page.getByRole('button', { name: 'Create vault' }).click();
  await expect(page.getByRole('alert')).toHaveText("The two don't match");
  await expect(pad(page).dots()).toHaveCount(0);
  await pad(page).type('1357');
  await page.getByRole('button', { name: 'Create vault' }).click();
  // Unlocked at once, without typing the PIN again.
  await expect(page.getByText('Nothing here yet.')).toBeVisible();
  await expect(page.getByPlaceholder('Search vault…')).toHaveCount(0);
  await expectNoAxeViolations(page, 'the empty vault');

  await page.getByRole('button', { name: 'Add your first item' }).click();
  const form = page.getByRole('dialog', { name: 'Add item' });
  await form.getByPlaceholder('Password / secret').fill('رمز');
  await expect(
    form.getByText('حروفِ فارسی در پسورد هست — شاید کیبورد اشتباهی روی فارسیه؟'),
  ).toBeVisible();
  await expectNoAxeViolations(page, 'the add form');
  await form.getByPlaceholder('Password / secret').fill('');
  await expect(form.getByText(/حروفِ فارسی/)).toHaveCount(0);
  // A link no address can be made of is refused in the vault's own words, not the browser's.
  await form.getByPlaceholder('Title (e.g. Gmail, Bank Melli)').fill('Bank');
  await form.getByPlaceholder('Password / secret').fill('s3cret');
  await form.getByRole('textbox', { name: 'Site link' }).fill('my bank');
  await form.getByRole('button', { name: 'Save' }).click();
  await expect(form.getByText('That isn’t a site link.', { exact: false })).toBeVisible();
  await form.getByRole('button', { name: 'Close' }).click();

  await addItem(page, {
    title: 'Mail',
    username: 'ali@example.test',
    // A bare host name, as people type it: kept as https.
    link: 'mail.example.test/inbox',
    secret: 'hunter2',
    notes: 'first line\nsecond line',
  });
  await addItem(page, { kind: 'Bank', title: 'بانک ملی', secret: '6037-9911' });
  await expect(card(page, 'Mail')).toBeVisible();
  await expect(card(page, 'بانک ملی')).toBeVisible();
  // The service holds sealed strings only; the bank entry sent no optional field.
  const items = await stored();
  expect(items.map((i) => i.title)).toEqual(['Mail', 'بانک ملی']);
  expect(JSON.stringify(items)).not.toMatch(/hunter2|ali@example|mail\.example|second line|6037/);
  expect(items[1]).toMatchObject({ username: null, url_encrypted: null, note_encrypted: null });

  // Search: capitals and spaces find the lower-case user name; the no-match box repeats the text.
  const search = page.getByPlaceholder('Search vault…');
  await search.fill('  ALI@ ');
  await expect(card(page, 'Mail')).toBeVisible();
  await expect(card(page, 'بانک ملی')).toHaveCount(0);
  await search.fill(' nothing ');
  await expect(page.getByText('No matches for " nothing ".')).toBeVisible();
  await search.fill('');

  // Revealing one hides the other; the detail dialog shows every field.
  await card(page, 'Mail').getByRole('button', { name: 'Reveal' }).click();
  await expect(card(page, 'Mail').locator('code')).toHaveText('hunter2');
  await card(page, 'بانک ملی').getByRole('button', { name: 'Reveal' }).click();
  await expect(card(page, 'بانک ملی').locator('code')).toHaveText('6037-9911');
  await expect(card(page, 'Mail').locator('code')).toHaveText('••••••••••••');
  await expectNoAxeViolations(page, 'the unlocked list');
  await card(page, 'Mail').getByRole('button', { name: 'Mail' }).click();
  const detail = page.getByRole('dialog', { name: 'Mail' });
  await expect(detail.getByText('ali@example.test')).toBeVisible();
  await expect(
    detail.getByRole('link', { name: 'https://mail.example.test/inbox' }),
  ).toHaveAttribute('rel', 'noopener noreferrer');
  await expect(detail.getByText('first line second line')).toBeVisible();
  await expectNoAxeViolations(page, 'the detail dialog');
  await detail.getByRole('button', { name: 'Close' }).click();

  // Hidden tab: locked, every opened value gone; the revealed item comes back after unlock.
  await hideTab(page);
  await expect(page.getByText('Enter your PIN to unlock the vault.')).toBeVisible();
  await expect(page.getByText('hunter2')).toHaveCount(0);
  await expect(page.getByText('6037-9911')).toHaveCount(0);
  await expectNoAxeViolations(page, 'the locked vault');

  await pad(page).type('1358');
  await expect(page.getByRole('alert')).toHaveText('Wrong PIN');
  await expect(pad(page).dots()).toHaveCount(0);
  await expectNoAxeViolations(page, 'the wrong-PIN message');

  // The fourth digit unlocks without pressing anything.
  await pad(page).type('1357');
  await expect(card(page, 'بانک ملی').locator('code')).toHaveText('6037-9911');
  await expect(page.getByRole('button', { name: 'Unlock' })).toHaveCount(0);

  // Leaving for the board and coming back asks for the PIN again.
  await page.getByRole('link', { name: 'Back to board' }).click();
  await expect(page.getByRole('button', { name: 'Add here' })).toBeVisible({ timeout: 15_000 });
  await page.goBack();
  await expect(page.getByText('Enter your PIN to unlock the vault.')).toBeVisible();
});

test('a failed unlock request keeps the digits for the Unlock button', async ({
  signedInPage: page,
  serviceProxy: proxy,
}) => {
  await openVault(page);
  await setUpVault(page, '2468');
  await page.getByRole('button', { name: 'Lock now' }).click();
  proxy.refuseApi = true;
  await pad(page).type('2468');
  await expect(page.getByRole('alert')).toHaveText("Couldn't unlock. Try again.");
  await expect(pad(page).dots()).toHaveCount(4);
  proxy.refuseApi = false;
  await page.getByRole('button', { name: 'Unlock' }).click();
  await expect(page.getByText('Nothing here yet.')).toBeVisible();
});

test('unlocking too often shows the service’s own sentence', async ({ signedInPage: page }) => {
  await openVault(page);
  await setUpVault(page, '2468');
  await page.getByRole('button', { name: 'Lock now' }).click();
  const alert = page.getByRole('alert');
  // The service hands out the PIN check ten times a minute per user.
  for (let i = 0; i < 10; i++) {
    await pad(page).type('1111');
    await expect(alert).toHaveText('Wrong PIN');
    await expect(pad(page).dots()).toHaveCount(0);
  }
  await pad(page).type('2468');
  await expect(alert).toHaveText('Too many unlock attempts. Wait a minute and try again.');
});

test('a change of PIN cut off keeps the old PIN; one that lands moves every item to the new PIN', async ({
  signedInPage: page,
  serviceProxy: proxy,
}) => {
  const secrets = { Mail: 'hunter2', Bank: 'پسورد-۱۲۳', Forum: 'correct horse' };
  await openVault(page);
  await setUpVault(page, '1111');
  for (const [title, secret] of Object.entries(secrets))
    await addItem(page, { title, secret, username: `${title.toLowerCase()}-user` });

  const changeTo = async (current: string, next: string) => {
    await page.getByRole('button', { name: 'Change PIN' }).click();
    const dialog = page.getByRole('dialog', { name: 'Change PIN' });
    await expect(dialog.getByText('Enter your current PIN to continue.')).toBeVisible();
    await pad(dialog).type(current);
    await dialog.getByRole('button', { name: 'Continue' }).click();
    await expect(dialog.getByText(/^Choose a new PIN/)).toBeVisible();
    await pad(dialog).type(next);
    await dialog.getByRole('button', { name: 'Continue' }).click();
    await pad(dialog).type(next);
    return dialog;
  };
  const unlockShowsEverything = async (pin: string) => {
    await page.getByRole('button', { name: 'Lock now' }).click();
    await pad(page).type(pin);
    await expect(card(page, 'Forum')).toBeVisible();
    for (const [title, secret] of Object.entries(secrets))
      expect(await revealedSecret(page, title)).toBe(secret);
  };

  // Cut off: nothing of it lands, and the dialog says so.
  let dialog = await changeTo('1111', '2222');
  await expectNoAxeViolations(page, 'the change-PIN dialog');
  proxy.refuseApi = true;
  await dialog.getByRole('button', { name: 'Save new PIN' }).click();
  await expect(dialog.getByRole('alert')).toHaveText(
    "Couldn't finish changing the PIN — check your connection and try again.",
  );
  proxy.refuseApi = false;
  await dialog.getByRole('button', { name: 'Close' }).click();
  await unlockShowsEverything('1111');

  // Done fully, with the answer lost on the way back: the page finds out that it landed.
  dialog = await changeTo('1111', '3333');
  const lost = proxy.dropNextAnswer('POST', /^\/api\/vault\/rekey$/);
  await dialog.getByRole('button', { name: 'Save new PIN' }).click();
  await lost;
  await expect(dialog).toBeHidden();
  await unlockShowsEverything('3333');

  await page.getByRole('button', { name: 'Lock now' }).click();
  await pad(page).type('1111');
  await expect(page.getByRole('alert')).toHaveText('Wrong PIN');
});

test('a delete waits five seconds and can be undone', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const stored = () => service.api<StoredItem[]>(signedInUser.token, 'GET', '/vault/items');
  const deletes: string[] = [];
  page.on('request', (r) => {
    if (r.method() === 'DELETE') deletes.push(new URL(r.url()).pathname);
  });
  await openVault(page);
  await setUpVault(page, '4321');
  await addItem(page, { title: 'Keep me', secret: 'one' });
  await addItem(page, { title: 'Drop me', secret: 'two' });

  const deleteFromDetail = async (title: string) => {
    await card(page, title).getByRole('button', { name: title }).click();
    await page
      .getByRole('dialog', { name: title })
      .getByRole('button', { name: 'Delete item' })
      .click();
  };
  await deleteFromDetail('Keep me');
  await expect(page.getByText('Deleted "Keep me"')).toBeVisible();
  await expect(card(page, 'Keep me')).toHaveCount(0);
  await page.getByRole('button', { name: 'Undo' }).click();
  await expect(card(page, 'Keep me')).toBeVisible();

  await deleteFromDetail('Drop me');
  await expect(page.getByText('Deleted "Drop me"')).toBeVisible();
  // Judged on the one left to run out, so a slow check cannot eat the undo window.
  await expectNoAxeViolations(page, 'the undo notice');
  await expect(page.getByText('Deleted "Drop me"')).toBeHidden({ timeout: 8_000 });
  await expect.poll(async () => (await stored()).map((i) => i.title)).toEqual(['Keep me']);
  expect(deletes).toHaveLength(1);
  await expect(card(page, 'Drop me')).toHaveCount(0);
});

test('what another client sealed the page opens, and what the page sealed another client opens', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const call = <T>(method: string, path: string, body?: unknown) =>
    service.api<T>(signedInUser.token, method, path, body);
  await openVault(page);
  await setUpVault(page, '5555');
  await addItem(page, { title: 'From the page', username: 'ali', secret: 'رمز 🔐 page' });

  const info = await call<{ salt: string; verifier_encrypted: string }>(
    'GET',
    '/vault/unlock-info',
  );
  const key = await deriveKey('5555', info.salt);
  expect(await open(info.verifier_encrypted, key)).toMatch(/^[\x20-\x7e]{19}$/);
  const [fromPage] = await call<StoredItem[]>('GET', '/vault/items');
  expect(await open(fromPage!.secret_encrypted, key)).toBe('رمز 🔐 page');
  expect(await open(fromPage!.username!, key)).toBe('ali');

  await call('POST', '/vault/items', {
    type: 'BANK',
    title: 'From elsewhere',
    username: await seal('reza', key),
    secret_encrypted: await seal('elsewhere ✓', key),
  });
  await page.getByRole('button', { name: 'Lock now' }).click();
  await pad(page).type('5555');
  await expect(card(page, 'From elsewhere')).toContainText('reza');
  expect(await revealedSecret(page, 'From elsewhere')).toBe('elsewhere ✓');
});

test('the dark theme passes axe locked and unlocked', async ({ signedInPage: page }) => {
  await page.addInitScript(() => localStorage.setItem('theme', 'dark'));
  await openVault(page);
  await expectNoAxeViolations(page, 'the dark warnings');
  await setUpVault(page, '2580');
  await addItem(page, {
    title: 'Mail',
    username: 'ali',
    link: 'https://mail.example.test',
    secret: 'x',
  });
  await card(page, 'Mail').getByRole('button', { name: 'Reveal' }).click();
  await expectNoAxeViolations(page, 'the dark unlocked list');
  await page.getByRole('button', { name: 'Lock now' }).click();
  await pad(page).type('0000');
  await expect(page.getByRole('alert')).toHaveText('Wrong PIN');
  await expectNoAxeViolations(page, 'the dark locked vault');
});

test.describe('a narrow window', () => {
  test.use({ viewport: NARROW });

  test('shows one column above the bottom bar, and the add form scrolls inside', async ({
    signedInPage: page,
  }) => {
    await openVault(page);
    await expect(page.getByRole('navigation', { name: 'Main' })).toBeVisible();
    await setUpVault(page, '9876');
    await addItem(page, { title: 'One', secret: 'a' });
    await addItem(page, { title: 'Two', secret: 'b' });
    const [a, b] = await Promise.all([
      card(page, 'One').boundingBox(),
      card(page, 'Two').boundingBox(),
    ]);
    expect(b!.y).toBeGreaterThan(a!.y + a!.height - 1);
    expect(b!.x).toBe(a!.x);
    await expectNoAxeViolations(page, 'the narrow unlocked vault');

    await page.getByRole('button', { name: 'Add item' }).click();
    const form = page.getByRole('dialog', { name: 'Add item' });
    const box = await form.boundingBox();
    expect(box!.height).toBeLessThanOrEqual(NARROW.height * 0.9 + 1);
    await expectNoAxeViolations(page, 'the narrow add form');
  });
});
