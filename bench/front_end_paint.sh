#!/usr/bin/env bash
# front_end_paint.sh BUILD_DIR [RUNS]: the capture page of the main window
# built four ways (HTML text with escaping, hand-built DOM, Lit, Preact with
# signals): the code each way adds, raw and brotli-compressed as the app
# embeds it, and the median first paint in the app's web view. Run under
# scripts/with-desktop (make bench does). Fails when a page does not run
# under the app's page policy or shows a text's markup as markup.
set -u
build=${1:-build}
runs=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
web="$here/../web"
runner="$build/bench/front_end_paint"
if [ ! -x "$runner" ]; then
  echo "front_end_paint: $runner is not built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "front_end_paint: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi
pages=$(cd "$build" && pwd)/bench/front-end-pages
(cd "$web" && npx vite build --config bench/vite.config.ts --outDir "$pages") || exit 1

# Bytes of each way's own code: its page chunk and the library chunks it
# loads (the texts and styles every way shares are left out).
node - "$pages/assets" <<'JS' || exit 1
const fs = require('fs');
const zlib = require('zlib');
const dir = process.argv[2];
const files = fs.readdirSync(dir);
const brotli = (b) => zlib.brotliCompressSync(b, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const ways = { strings: [], dom: [], lit: ['library-lit'], preact: ['library-preact', 'library-signals'] };
console.log('front_end_paint: code per way, bytes (raw / brotli)');
for (const [way, libraries] of Object.entries(ways)) {
  const chunks = [`${way}.js`, ...libraries.map((l) => files.find((f) => f.startsWith(`${l}-`)))];
  let raw = 0, packed = 0;
  const parts = chunks.map((name) => {
    const bytes = fs.readFileSync(`${dir}/${name}`);
    raw += bytes.length;
    packed += brotli(bytes);
    return `${name.replace(/-[\w-]{8}\.js$/, '')} ${bytes.length}/${brotli(bytes)}`;
  });
  console.log(`  ${way.padEnd(8)} ${String(raw).padStart(6)} / ${String(packed).padStart(5)}   (${parts.join(', ')})`);
}
JS
"$runner" "$pages" "$runs"
