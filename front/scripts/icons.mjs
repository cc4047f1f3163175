// Draws the raster copies of the brand mark from public/icons/*.svg with Debian's Chromium, then
// recompresses them losslessly with zopflipng (Debian package zopfli) when it is installed.
// The PNGs are committed; run this again (node scripts/icons.mjs) after changing a drawing.
// Sizes: the common icon-theme sizes (a desktop entry picks them) plus those the pages and the
// manifest name; nothing else, since every stored file ships inside the desktop program.
import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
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

for (const { file } of targets) {
  const path = join(icons, file);
  const run = spawnSync('zopflipng', ['-y', '-m', '--filters=01234mepb', path, path]);
  if (run.error) {
    console.warn('zopflipng not found: the icons are left as Chromium wrote them');
    break;
  }
}
