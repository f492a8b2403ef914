#!/usr/bin/env bash
# editor_paint.sh BUILD_DIR [RUNS]: the annotation editor's redraw of a
# 1920x1080 capture with 200 annotations (median frame under 16 ms) and the
# export of a 3840x2160 one (under 500 ms), in the app's web view; a missed
# budget on an overloaded machine is reported and not judged
# (busy_machine.hpp says why). Run under scripts/with-desktop (make bench
# does).
set -u
build=${1:-build}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
web="$here/../web"
runner="$build/bench/editor_paint"
if [ ! -x "$runner" ]; then
  echo "editor_paint: $runner is not built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "editor_paint: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi
pages=$(cd "$build" && pwd)/bench/editor-pages
(cd "$web" && QUILLEX_BENCH_PAGES=editor npx vite build --config bench/vite.config.ts --outDir "$pages") || exit 1
"$runner" "$pages" "$runs"
