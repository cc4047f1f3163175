// After the pages are rendered: a Brotli and a gzip copy of every text file in out/ (name.br,
// name.gz), which the board service sends to clients that accept them. A copy that would not be
// smaller is not made. Prints the sizes before and after.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'out');
const TEXT = /\.(html|js|mjs|css|svg|json|txt|xml|webmanifest|map)$/;

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else if (TEXT.test(name)) yield path;
  }
}

let plain = 0;
let brotli = 0;
let gzip = 0;
for (const path of files(out)) {
  const bytes = readFileSync(path);
  const br = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  const gz = gzipSync(bytes, { level: 9 });
  plain += bytes.length;
  brotli += Math.min(br.length, bytes.length);
  gzip += Math.min(gz.length, bytes.length);
  if (br.length < bytes.length) writeFileSync(`${path}.br`, br);
  if (gz.length < bytes.length) writeFileSync(`${path}.gz`, gz);
  if (process.env.QUORVIA_COMPRESS_VERBOSE)
    console.log(`${relative(out, path)}: ${bytes.length} → br ${br.length}, gz ${gz.length}`);
}
const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
console.log(`compressed copies: text ${kb(plain)} → brotli ${kb(brotli)}, gzip ${kb(gzip)}`);
