import { axeFindings } from '../axe';
import { expect, test } from '../fixtures';

test('a one-time link from the profile makes one account for someone else', async ({
  signedInPage: page,
  browser,
}) => {
  await page.goto('/app/profile');
  await page.getByRole('button', { name: 'Invite someone' }).click();
  const field = page.getByRole('textbox', { name: 'Invite link' });
  await expect(field).toHaveValue(/\/auth\?invite=[\w-]{43}$/);
  const link = await field.inputValue();
  expect(await axeFindings(page)).toEqual([]);

  // Someone else, in a browser of their own.
  const theirs = await browser.newContext();
  const guest = await theirs.newPage();
  await guest.goto(link);
  await expect(guest.getByRole('heading', { name: 'Join Quorvia' })).toBeVisible();
  expect(await axeFindings(guest)).toEqual([]);
  await guest.getByPlaceholder('Email').fill('sam@example.test');
  await guest.getByPlaceholder('Name').fill('Sam');
  await guest.getByPlaceholder('Password', { exact: true }).fill('sam likes tea');
  await guest.getByPlaceholder('Password again').fill('sam likes tea');
  await guest.getByRole('button', { name: 'Create account' }).click();
  await expect(guest).toHaveURL(/\/app$/);

  // Spent: a second person with the same link is told so, and stays signed out.
  const third = await browser.newContext();
  const late = await third.newPage();
  await late.goto(link);
  // The stored page is the sign-in form; the invite's form takes its place once the page runs.
  await expect(late.getByRole('heading', { name: 'Join Quorvia' })).toBeVisible();
  await late.getByPlaceholder('Email').fill('tom@example.test');
  await late.getByPlaceholder('Password', { exact: true }).fill('tom likes tea');
  await late.getByPlaceholder('Password again').fill('tom likes tea');
  await late.getByRole('button', { name: 'Create account' }).click();
  await expect(late.getByRole('alert')).toHaveText(
    'This invite link has expired or was already used. Ask for a new one.',
  );
  await expect(late).toHaveURL(/\/auth\?invite=/);
  await theirs.close();
  await third.close();
});
