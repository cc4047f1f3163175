// After `vite build`: renders every route into its own HTML file in out/, so each page paints
// before any script runs, and writes the files that carry the site's root address.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import Beasties from 'beasties';
import { siteOrigin as readSiteOrigin } from './site-origin.mjs';

const front = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(front, 'out');
const { PAGE_ROUTES, renderRoute, renderOfflineBody, renderPageTemplates } = await import(
  pathToFileURL(join(front, 'node_modules/.quorvia-prerender/prerender.js')).href
);

const siteOrigin = readSiteOrigin();
const template = readFileSync(join(out, 'index.html'), 'utf8');
if (!template.includes('<!--page-body-->') || !template.includes('<!--page-head-->')) {
  throw new Error('out/index.html lacks the page markers');
}

// Vite's record of the build: which file each source module became and what it imports.
const manifestPath = join(out, '.vite', 'manifest.json');
const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
rmSync(join(out, '.vite'), { recursive: true, force: true });

/** A module's file and every file it imports statically, in the order they are met. */
function staticFiles(key, files = new Set()) {
  const chunk = manifest[key];
  if (!chunk) throw new Error(`the build has no module ${key}`);
  if (!files.has(chunk.file)) {
    files.add(chunk.file);
    (chunk.imports ?? []).forEach((k) => staticFiles(k, files));
  }
  return files;
}
// The app's entry, and the small script of the stored pages that start without React.
const appEntry = manifest['index.html'];
const entryFiles = staticFiles('index.html');
const staticPageEntry = manifest['shell/staticPage.ts'];
const staticPageFiles = staticFiles('shell/staticPage.ts');
const entryTag = `<script type="module" crossorigin src="/${appEntry.file}"></script>`;
if (!template.includes(entryTag)) throw new Error('out/index.html lacks the entry script');

// The entry starts the app in stages, each loaded on demand (main.tsx): a page React starts on
// asks for all of them with its own.
const appStart = appEntry.dynamicImports ?? [];

/** The scripts a page loads on demand, with what they import, less what the entry brings. */
function screenScripts(screens = []) {
  const files = new Set();
  const visit = (key) => {
    const chunk = manifest[key];
    if (!chunk) throw new Error(`the build has no module ${key} (see PAGE_ROUTES)`);
    if (entryFiles.has(chunk.file) || files.has(chunk.file)) return;
    files.add(chunk.file);
    (chunk.imports ?? []).forEach(visit);
  };
  screens.forEach(visit);
  return [...files];
}

// The Latin face paints every public page's first text: asked for with the page, not after the
// style sheet has arrived.
const latinFont = readdirSync(join(out, 'assets')).find((f) =>
  /^vazirmatn-latin-wght-normal-.*\.woff2$/.test(f),
);
if (!latinFont) throw new Error('out/assets lacks the Latin Vazirmatn face');

// Public pages carry the rules their own markup uses in the page itself and load the full style
// sheet without waiting for it: on a slow connection the first paint then needs one request,
// not two. The dark theme's and the installed app's rules stay in, since the classes that
// switch them on are set by script, not in the stored markup. The board's pages paint only the
// loading placeholder before their scripts run and keep the plain style sheet.
const critical = new Beasties({
  path: out,
  publicPath: '/',
  preload: 'media',
  inlineFonts: true,
  preloadFonts: false,
  // Rules of arbitrary descendant variants ([&_h2]:…) are missed by its selector matching.
  allowRules: [/\.dark\b/, /\.native-app\b/, /\\\[\\&_/],
  logLevel: 'warn',
});
const inlinesCriticalCss = (route) => !route.path.startsWith('/app');

// The critical-CSS step keeps a font face only for families it can read in the page's rules, and
// ours is named through a variable (--font-sans): without this, a public page paints and stays
// in a fallback face until the full style sheet arrives, then lays itself out again. The faces
// are few and each is fetched only when its range of characters is on the page.
const fontFaces = (
  readFileSync(join(out, appEntry.css[0]), 'utf8').match(/@font-face\{[^}]*\}/g) ?? []
).join('');
if (!fontFaces.includes(latinFont)) throw new Error('the style sheet lacks the Latin face');
const withFontFaces = (html) => html.replace('<style>', `<style>${fontFaces}`);

const escapeHtml = (text) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function write(file, text) {
  const target = join(out, file);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, text);
}

/** A stored page that starts without React: its own script instead of the app's, and none of
 *  the app's scripts asked for ahead (they come when a link of the app's is followed). */
function withStaticPageScript(html) {
  const ownScripts = [...staticPageFiles].filter((f) => f !== staticPageEntry.file);
  return html
    .replace(/[ \t]*<link rel="modulepreload" crossorigin href="[^"]*">\n/g, '')
    .replace(
      entryTag,
      [
        `<script type="module" crossorigin src="/${staticPageEntry.file}"></script>`,
        ...ownScripts.map((f) => `<link rel="modulepreload" crossorigin href="/${f}">`),
      ].join('\n    '),
    );
}

/** The rules of a stored page that starts without React are all in the page: the full style
 *  sheet is only fetched ahead, since parsing it costs a slow phone a long pause while nothing on
 *  the page needs it. It applies when the app takes over (shell/handOver.ts). */
function withStyleSheetOnDemand(html) {
  const deferred =
    /<link rel="stylesheet" crossorigin href="([^"]+)" media="print" onload="this\.media='all'">/;
  if (!deferred.test(html))
    throw new Error('the critical-CSS step no longer defers the style sheet');
  return html.replace(deferred, '<link rel="prefetch" as="style" crossorigin href="$1">');
}

for (const route of PAGE_ROUTES) {
  const head = [
    route.noIndex ? '<meta name="robots" content="noindex" />' : '',
    `<link rel="preload" as="font" type="font/woff2" href="/assets/${latinFont}" crossorigin />`,
    ...(route.staticPage ? [] : screenScripts([...appStart, ...(route.screens ?? [])])).map(
      (f) => `<link rel="modulepreload" href="/${f}" />`,
    ),
    route.signedIn ? '<link rel="preload" as="image" href="/icons/icon-128.png" />' : '',
  ]
    .filter(Boolean)
    .join('\n    ');
  let html = template
    .replace(/<title>[^<]*<\/title>/, `<title>${escapeHtml(route.title)}</title>`)
    .replace(/[ \t]*<!--page-head-->\n?/, head ? `    ${head}\n` : '')
    .replace('<!--page-body-->', await renderRoute(route.path))
    .replace('</body>', `${renderPageTemplates(route.path)}</body>`);
  if (route.staticPage) html = withStaticPageScript(html);
  if (inlinesCriticalCss(route)) html = withFontFaces(await critical.process(html));
  if (route.staticPage) html = withStyleSheetOnDemand(html);
  write(route.file, html);
}

write(
  'offline.html',
  `<!doctype html>
<html lang="en" dir="ltr">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no, viewport-fit=cover" />
    <meta name="theme-color" content="#0a0a0a" />
    <title>Quorvia — Offline</title>
    <style>html,body{margin:0;background:#0a0a0a;color-scheme:dark}</style>
  </head>
  <body>${renderOfflineBody()}</body>
</html>
`,
);

write(
  'robots.txt',
  // Disallow lines first: parsers that take the first matching line would read /api/ as allowed
  // after "Allow: /".
  `User-Agent: *\nDisallow: /api/\nDisallow: /app\nAllow: /\nSitemap: ${siteOrigin}/sitemap.xml\n`,
);

const sitemapEntries = [
  ['/', 'weekly', '1'],
  ['/dl', 'monthly', '0.7'],
  ['/auth', 'monthly', '0.8'],
  ['/privacy', 'yearly', '0.3'],
  ['/terms', 'yearly', '0.3'],
];
write(
  'sitemap.xml',
  `<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
${sitemapEntries
  .map(
    ([path, freq, priority]) =>
      `  <url><loc>${siteOrigin}${path === '/' ? '/' : path}</loc><changefreq>${freq}</changefreq><priority>${priority}</priority></url>`,
  )
  .join('\n')}
</urlset>
`,
);

// The Android app's identity is a deployment setting; an unset one yields an empty list.
const androidPackage = process.env.QUORVIA_ANDROID_PACKAGE ?? '';
const androidFingerprint = process.env.QUORVIA_ANDROID_CERT_SHA256 ?? '';
write(
  '.well-known/assetlinks.json',
  JSON.stringify(
    androidPackage && androidFingerprint
      ? [
          {
            relation: ['delegate_permission/common.handle_all_urls'],
            target: {
              namespace: 'android_app',
              package_name: androidPackage,
              sha256_cert_fingerprints: [androidFingerprint],
            },
          },
        ]
      : [],
    null,
    2,
  ) + '\n',
);

// The headers every page and file of the build is answered with, here and in the desktop
// window alike (the service and the host read this file). Scripts run only from our own origin
// or, for the few inline ones, by the hash of their exact text; the one inline event handler
// (the deferred style sheet's onload) by its hash too.
function htmlFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return htmlFiles(path);
    return name.endsWith('.html') ? [path] : [];
  });
}
const sha256 = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const unescapeAttribute = (text) =>
  text
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
const scriptHashes = new Set();
const handlerHashes = new Set();
for (const file of htmlFiles(out)) {
  const html = readFileSync(file, 'utf8');
  for (const [, attrs, text] of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi))
    if (!/\bsrc\s*=/i.test(attrs)) scriptHashes.add(sha256(text));
  for (const [, , value] of html.matchAll(/<[a-z][^>]*?\son[a-z]+=(["'])([\s\S]*?)\1/gi))
    handlerHashes.add(sha256(unescapeAttribute(value)));
}
const scriptSources = [
  "'self'",
  ...[...scriptHashes].sort(),
  ...(handlerHashes.size ? ["'unsafe-hashes'", ...[...handlerHashes].sort()] : []),
];
write(
  'headers.json',
  JSON.stringify(
    {
      'Content-Security-Policy': [
        `script-src ${scriptSources.join(' ')}`,
        "object-src 'none'",
        "base-uri 'none'",
        "frame-ancestors 'none'",
      ].join('; '),
      'X-Content-Type-Options': 'nosniff',
      'Referrer-Policy': 'no-referrer',
    },
    null,
    2,
  ) + '\n',
);

console.log(`prerendered ${PAGE_ROUTES.length + 1} pages into out/`);
