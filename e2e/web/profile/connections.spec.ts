import type { Page } from '@playwright/test';
import ICAL from 'ical.js';
import { axeFindings } from '../axe';
import { expect, test } from '../fixtures';

async function openConnections(page: Page) {
  await page.goto('/app/profile');
  await expect(page.getByRole('heading', { name: 'Profile' })).toBeVisible();
  await page.getByRole('tab', { name: 'Connections' }).click();
}

test.describe('profile: connections', () => {
  test('an API token is shown once, works on its scope only, and stops when revoked', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    await service.api(signedInUser.token, 'POST', '/tasks', { title: 'Water the plants' });
    await openConnections(page);
    await page.getByRole('button', { name: 'Create token' }).click();
    await page.getByLabel('Token name').fill('Home server');
    // Read tasks is ticked at first.
    await expect(page.getByRole('checkbox', { name: 'Read tasks' })).toBeChecked();
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    const shown = page.getByLabel('New API token');
    await expect(shown).toHaveValue(/^qv_[A-Za-z0-9_-]{43}$/);
    await expect(page.getByRole('button', { name: 'Copy' })).toBeVisible();
    expect(await axeFindings(page)).toEqual([]);
    const token = await shown.inputValue();

    const call = (path: string) =>
      fetch(`${service.baseURL}/api${path}`, { headers: { Authorization: `Bearer ${token}` } });
    const inbox = await call('/tasks/inbox');
    expect(inbox.status).toBe(200);
    expect(JSON.stringify(await inbox.json())).toContain('Water the plants');
    const vault = await call('/vault/status');
    expect(vault.status).toBe(403);
    expect(((await vault.json()) as { message: string }).message).not.toBe('');

    // The list shows its use; the token itself is not in the page after a reload.
    await openConnections(page);
    await expect(page.getByText(/tasks:read · Last used/)).toBeVisible();
    await expect(page.getByLabel('New API token')).toHaveCount(0);
    await page.getByRole('button', { name: 'Revoke Home server' }).click();
    await expect(page.getByRole('button', { name: 'Revoke Home server' })).toHaveCount(0);
    expect((await call('/tasks/inbox')).status).toBe(401);
  });

  test('a calendar feed is read without sign-in, and rotating it kills the old address', async ({
    signedInPage: page,
    signedInUser,
    service,
  }) => {
    const today = new Date().toISOString().slice(0, 10);
    const task = await service.api<{ uid: string }>(signedInUser.token, 'POST', '/tasks', {
      title: 'Dentist, 3pm',
      day: today,
    });
    await openConnections(page);
    await page.getByRole('button', { name: 'Create feed' }).click();
    await page.getByLabel('Feed name').fill('Phone');
    await page.getByRole('radio', { name: 'The next 14 days' }).check();
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    const shown = page.getByLabel('Calendar feed address');
    await expect(shown).toHaveValue(/\/feeds\/[A-Za-z0-9_-]{43}\.ics$/);
    expect(await axeFindings(page)).toEqual([]);
    const address = await shown.inputValue();
    expect(address.startsWith(service.baseURL)).toBe(true);

    const feed = await fetch(address);
    expect(feed.status).toBe(200);
    expect(feed.headers.get('content-type')).toBe('text/calendar; charset=utf-8');
    // A published parser reads what the service's own tests read with theirs.
    const calendar = new ICAL.Component(ICAL.parse(await feed.text()));
    const events = calendar.getAllSubcomponents('vevent').map((e) => new ICAL.Event(e));
    expect(events.map((e) => e.summary)).toEqual(['Dentist, 3pm']);
    expect(events[0].uid).toBe(`${task.uid}@quorvia`);
    expect(events[0].startDate.toString()).toBe(today);
    const etag = feed.headers.get('etag')!;
    expect((await fetch(address, { headers: { 'If-None-Match': etag } })).status).toBe(304);

    await expect(page.getByText(/The next 14 days · /)).toBeVisible();
    await page.getByRole('button', { name: 'Rotate Phone' }).click();
    await expect(shown).not.toHaveValue(address);
    const rotated = await shown.inputValue();
    expect((await fetch(address)).status).toBe(404);
    expect((await fetch(rotated)).status).toBe(200);

    await page.getByRole('button', { name: 'Delete Phone' }).click();
    await expect(page.getByRole('button', { name: 'Delete Phone' })).toHaveCount(0);
    expect((await fetch(rotated)).status).toBe(404);
  });
});
