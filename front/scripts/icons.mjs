// Draws the raster copies of the brand mark from public/icons/*.svg with Debian's Chromium, then
// stores each as small as it goes (below).
// The PNGs are committed; run this again (node scripts/icons.mjs) after changing a drawing.
// Sizes: the common icon-theme sizes (a desktop entry picks them) plus those the pages and the
// manifest name; nothing else, since every stored file ships inside the desktop program.
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import { readFileSync, renameSync, rmSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const icons = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'icons');
const mark = readFileSync(join(icons, 'icon.svg'), 'utf8');
const maskable = readFileSync(join(icons, 'icon-maskable.svg'), 'utf8');

const targets = [
  ...[16, 32, 48, 64, 120, 128, 180, 192, 256, 512, 1024].map((size) => ({
    svg: mark,
    size,
    file: `icon-${size}.png`,
  })),
  { svg: mark, size: 180, file: 'apple-touch-icon.png' },
  { svg: maskable, size: 512, file: 'icon-maskable-512.png' },
];

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
const page = await browser.newPage();
for (const { svg, size, file } of targets) {
  await page.setViewportSize({ width: size, height: size });
  const sized = svg.replace(/width="512" height="512"/, `width="${size}" height="${size}"`);
  await page.setContent(
    `<html><body style="margin:0;background:transparent">${sized}</body></html>`,
  );
  await page.screenshot({ path: join(icons, file), omitBackground: true });
}
await browser.close();

// Then the smallest lossless encoding: a palette of 256 colours when pngquant says it keeps the
// drawing at quality 95 to 100 (at most a few levels off at anti-aliased edges, nothing anyone can
// see; it declines otherwise), then zopflipng. Both come from Debian (pngquant, zopfli).
const tools = { pngquant: true, zopflipng: true };
for (const { file } of targets) {
  const path = join(icons, file);
  const quantised = `${path}.quantised.png`;
  if (tools.pngquant) {
    const q = spawnSync('pngquant', [
      '--quality=95-100',
      '--speed',
      '1',
      '--strip',
      '-f',
      '-o',
      quantised,
      path,
    ]);
    if (q.error) tools.pngquant = false;
    else if (q.status === 0 && statSync(quantised).size < statSync(path).size)
      renameSync(quantised, path);
    rmSync(quantised, { force: true });
  }
  if (tools.zopflipng) {
    const z = spawnSync('zopflipng', ['-y', path, path]);
    if (z.error) tools.zopflipng = false;
  }
}
for (const [tool, found] of Object.entries(tools))
  if (!found) console.warn(`${tool} not found: the icons are left larger than they need be`);
