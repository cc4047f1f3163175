// Prints the figures of bench/front/run. Baselines come from the same run: each kind is also
// given as a share of the whole build, and Brotli sizes as a ratio of the raw ones.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const root = process.argv[2] ?? "front/out";

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

const brotli = (bytes) =>
  brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;

function kindOf(path) {
  if (/\.m?js$/.test(path)) return "scripts";
  if (/\.css$/.test(path)) return "styles";
  if (/\.(woff2?|ttf|otf)$/.test(path)) return "fonts";
  if (/\.html$/.test(path)) return "pages";
  if (path.startsWith("icons/")) return "icons";
  return "other";
}

const sizes = new Map(); // relative path → { raw, br }
const kinds = new Map();
for (const path of files(root)) {
  const rel = relative(root, path);
  // The compressed twins the build writes beside each file are never packed (the desktop
  // program stores its own Brotli copy), so they are no part of the table.
  if (/\.(br|gz)$/.test(rel)) continue;
  const bytes = readFileSync(path);
  const size = { raw: bytes.length, br: brotli(bytes) };
  sizes.set(rel, size);
  const kind = kindOf(rel);
  const sum = kinds.get(kind) ?? { raw: 0, br: 0, count: 0 };
  sum.raw += size.raw;
  sum.br += size.br;
  sum.count += 1;
  kinds.set(kind, sum);
}
const total = [...kinds.values()].reduce(
  (t, k) => ({ raw: t.raw + k.raw, br: t.br + k.br, count: t.count + k.count }),
  { raw: 0, br: 0, count: 0 },
);

// Scripts a first visit to /auth fetches: the entry and every chunk it imports statically
// (announced as module preloads in the page, and followed through the chunks themselves).
function firstVisitScripts(page) {
  const html = readFileSync(join(root, page), "utf8");
  const queue = [
    ...html.matchAll(
      /<(?:script[^>]*\ssrc|link[^>]*rel="modulepreload"[^>]*\shref)="\/([^"]+\.js)"/g,
    ),
  ].map((m) => m[1]);
  const seen = new Set();
  while (queue.length) {
    const file = queue.shift();
    if (seen.has(file) || !sizes.has(file)) continue;
    seen.add(file);
    const code = readFileSync(join(root, file), "utf8");
    for (const m of code.matchAll(
      /(?:^|[;\n}])\s*import\s*(?:[^'"()]*?from\s*)?["']\.\/([^"']+\.js)["']/g,
    )) {
      queue.push(join(file, "..", m[1]));
    }
  }
  return [...seen];
}

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`.padStart(11);
const pct = (n, d) => `${((100 * n) / d).toFixed(1)}%`.padStart(7);

console.log(`front/out: ${total.count} files`);
console.log(
  `${"kind".padEnd(9)}${"files".padStart(6)}${"raw".padStart(11)}${"brotli-11".padStart(11)}  br/raw  share of raw build`,
);
for (const kind of ["scripts", "styles", "fonts", "pages", "icons", "other"]) {
  const k = kinds.get(kind);
  if (!k) continue;
  console.log(
    `${kind.padEnd(9)}${String(k.count).padStart(6)}${kib(k.raw)}${kib(k.br)}${pct(k.br, k.raw)}  ${pct(k.raw, total.raw)}`,
  );
}
console.log(
  `${"total".padEnd(9)}${String(total.count).padStart(6)}${kib(total.raw)}${kib(total.br)}${pct(total.br, total.raw)}`,
);

// The page table the product started from: 141 files, 989,652 bytes of Brotli (fonts in WOFF and
// WOFF2, four static weights, 13 PNG icons, one entry script for every page).
const STARTING_TABLE_BR = 989_652;
const GOAL = 0.3;
console.log(
  `stored pages: ${total.br} bytes brotli-11 = ${(total.br / STARTING_TABLE_BR).toFixed(3)} of the starting table's ` +
    `${STARTING_TABLE_BR} bytes (goal ≤ ${GOAL.toFixed(2)})`,
);

const scripts = kinds.get("scripts") ?? { raw: 1, br: 1 };
for (const [route, page] of [
  ["/", "index.html"],
  ["/auth", "auth.html"],
]) {
  const first = firstVisitScripts(page);
  const raw = first.reduce((s, f) => s + sizes.get(f).raw, 0);
  const br = first.reduce((s, f) => s + sizes.get(f).br, 0);
  console.log(
    `first visit to ${route}: ${first.length} script file(s), ${kib(raw).trim()} raw, ${kib(br).trim()} brotli-11` +
      ` — ${pct(raw, scripts.raw).trim()} of all scripts (baseline: every script of the build)`,
  );
}
