import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test, expect } from '../fixtures';

test.describe('download page', () => {
  test('offers the Debian package the site serves, with its size and checksum, and nothing missing', async ({
    page,
    service,
    request,
  }) => {
    const name = 'quorvia_0.3.0_amd64.deb';
    const bytes = randomBytes(300_000);
    const file = join(service.downloadsDir, name);
    writeFileSync(file, bytes);
    try {
      await page.goto('/dl');
      const button = page.getByRole('link', { name: 'Download for Linux (.deb)' });
      await expect(button).toBeVisible();
      const sha256 = createHash('sha256').update(bytes).digest('hex');
      await expect(page.getByText(`SHA-256: ${sha256}`)).toBeVisible();
      await expect(page.getByText(`${name} · 293 KB`)).toBeVisible();
      // No Windows or Android file here: no button that would lead to "not found".
      await expect(page.getByRole('heading', { name: 'Windows' })).toBeHidden();
      await expect(page.getByRole('heading', { name: 'Android' })).toBeHidden();
      for (const link of await page.getByRole('link', { name: /Download/ }).all()) {
        const href = await link.getAttribute('href');
        expect((await request.head(href!)).status(), href!).toBe(200);
      }
      // The button downloads the very file.
      const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
      expect(download.suggestedFilename()).toBe(name);
      const saved = await download.path();
      const got = createHash('sha256').update(readFileSync(saved)).digest('hex');
      expect(got).toBe(sha256);
    } finally {
      rmSync(file, { force: true });
    }
  });

  test('offers the Windows installer the site serves, with its size and checksum, beside the Debian package', async ({
    page,
    service,
    request,
  }) => {
    // The names the Windows build and the Debian package give their files.
    const files = [
      { name: 'Quorvia-windows-setup.exe', bytes: randomBytes(1_600_000) },
      { name: 'quorvia_0.3.0_amd64.deb', bytes: randomBytes(20_000) },
    ].map((f) => ({ ...f, path: join(service.downloadsDir, f.name) }));
    for (const f of files) writeFileSync(f.path, f.bytes);
    try {
      await page.goto('/dl');
      const button = page.getByRole('link', { name: 'Download for Windows (.exe)' });
      await expect(button).toBeVisible();
      await expect(page.getByRole('link', { name: 'Download for Linux (.deb)' })).toBeVisible();
      await expect(page.getByText('Quorvia-windows-setup.exe · 1.5 MB')).toBeVisible();
      const sha256 = createHash('sha256').update(files[0].bytes).digest('hex');
      await expect(page.getByText(`SHA-256: ${sha256}`)).toBeVisible();
      await expect(page.getByRole('heading', { name: 'Android' })).toBeHidden();
      const href = await button.getAttribute('href');
      const answer = await request.get(href!);
      expect(answer.status()).toBe(200);
      expect(
        createHash('sha256')
          .update(await answer.body())
          .digest('hex'),
      ).toBe(sha256);
    } finally {
      for (const f of files) rmSync(f.path, { force: true });
    }
  });

  test('at 420 px the card stands in a column with its button on one line, and no footnote speaks of builds not there', async ({
    page,
    service,
  }) => {
    await page.setViewportSize({ width: 420, height: 620 });
    const file = join(service.downloadsDir, 'quorvia_0.3.0_amd64.deb');
    writeFileSync(file, randomBytes(1000));
    try {
      await page.goto('/dl');
      const button = page.getByRole('link', { name: 'Download for Linux (.deb)' });
      await expect(button).toBeVisible();
      const fit = await button.evaluate((el) => ({
        width: el.clientWidth,
        text: el.scrollWidth,
        height: el.getBoundingClientRect().height,
      }));
      expect(fit.text).toBeLessThanOrEqual(fit.width);
      expect(fit.height).toBeLessThan(48);
      expect(fit.width).toBeGreaterThan(200);
      // Nor does the button squeeze the card's words into a sliver beside it.
      const words = await page.getByText('Debian 12 or Ubuntu').boundingBox();
      expect(words!.width).toBeGreaterThan(250);
      await expect(page.getByText(/unsigned/)).toHaveCount(0);
    } finally {
      rmSync(file, { force: true });
    }
  });
});
