import type { Locator, Page } from '@playwright/test';
import { axeFindings } from '../axe';
import { expect } from '../fixtures';

export const NARROW = { width: 420, height: 620 };

export function pad(scope: Page | Locator) {
  return {
    async type(pin: string) {
      for (const digit of pin)
        await scope.getByRole('button', { name: digit, exact: true }).click();
    },
    dots: () => scope.getByTestId('pin-dots').locator('[data-filled]'),
  };
}

/** From the warnings to an unlocked, empty vault. */
export async function setUpVault(page: Page, pin: string) {
  await page.getByRole('button', { name: 'I understand — set it up' }).click();
  await pad(page).type(pin);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Confirm your PIN')).toBeVisible();
  await pad(page).type(pin);
  await page.getByRole('button', { name: 'Create vault' }).click();
  await expect(page.getByText('Nothing here yet.')).toBeVisible();
}

export async function openVault(page: Page) {
  await page.goto('/app/vault');
  await expect(page.getByRole('heading', { name: 'Confidential Vault' })).toBeVisible({
    timeout: 15_000,
  });
}

export interface NewItem {
  kind?: 'Site' | 'Bank';
  title: string;
  username?: string;
  link?: string;
  secret: string;
  notes?: string;
}

export async function addItem(page: Page, item: NewItem) {
  const toolbarAdd = page.getByRole('button', { name: 'Add item' });
  const firstAdd = page.getByRole('button', { name: 'Add your first item' });
  await ((await firstAdd.isVisible()) ? firstAdd : toolbarAdd).click();
  const form = page.getByRole('dialog', { name: 'Add item' });
  await form.getByRole('button', { name: item.kind ?? 'Site', exact: true }).click();
  await form.getByPlaceholder('Title (e.g. Gmail, Bank Melli)').fill(item.title);
  if (item.username)
    await form.getByPlaceholder('Username / account (optional)').fill(item.username);
  if (item.link) await form.getByRole('textbox', { name: 'Site link' }).fill(item.link);
  await form.getByPlaceholder('Password / secret').fill(item.secret);
  if (item.notes) await form.getByPlaceholder(/^Notes \(optional\)/).fill(item.notes);
  await form.getByRole('button', { name: 'Save' }).click();
  await expect(form).toBeHidden();
}

export function card(page: Page, title: string): Locator {
  return page.getByRole('list', { name: 'Vault items' }).locator('li').filter({ hasText: title });
}

/** The secret a card shows once revealed; hides it again. */
export async function revealedSecret(page: Page, title: string): Promise<string> {
  const c = card(page, title);
  await c.getByRole('button', { name: 'Reveal' }).click();
  const text = (await c.locator('code').textContent()) ?? '';
  await c.getByRole('button', { name: 'Hide' }).click();
  return text;
}

/** What the platform does when the tab goes to the background. */
export async function hideTab(page: Page) {
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

export async function expectNoAxeViolations(page: Page, state: string) {
  // Let transitions settle so colours are judged as they end up.
  await page.waitForTimeout(200);
  expect(await axeFindings(page), `axe findings in ${state}`).toEqual([]);
}
