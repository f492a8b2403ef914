#!/usr/bin/env bash
# cli_document.sh BUILD_DIR [RUNS]: whole-process wall time of `quillex-cli
# document` against the common tools doing the same work in the same run, as
# the median of RUNS each (default 11):
#   - compose of 50 JPEG pages against img2pdf on the same files: at most
#     1.0 of its time;
#   - render of page 1 of a 20-page PDF at 150 dpi against
#     `pdftoppm -r 150 -f 1 -l 1`: at most 1.2 of its time, the worker's
#     start included.
set -u
build=${1:-build}
runs=${2:-11}
cli="$build/bin/quillex-cli"
bench=cli_document
if [ ! -x "$cli" ]; then
  echo "$bench: $cli is not built" >&2
  exit 1
fi
for tool in img2pdf pdftoppm convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "$bench: $tool is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"

work=$(mktemp -d /tmp/quillex-cli-document-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out" "$work/pages"
export XDG_DATA_HOME="$work/data"

# 50 screenshot-like JPEG pages.
for i in $(seq -w 1 50); do
  convert -size 1280x800 gradient:'#f3f5f7-#aab8c5' -depth 8 -fill '#2d3452' \
    -draw 'rectangle 0,0 1280,48' -fill '#333333' -pointsize 26 \
    -annotate +60+200 "Page $i of the benchmark document" -quality 90 "$work/pages/p$i.jpg"
done
jpegs=("$work/pages"/p*.jpg)
"$cli" document compose "${jpegs[@]:0:20}" -o "$work/twenty.pdf" >/dev/null || exit 1

compose=$(median_us compose "$cli" document compose "${jpegs[@]}" -o {}) || exit 1
img2pdf=$(median_us img2pdf img2pdf "${jpegs[@]}" -o {}) || exit 1
render=$(median_us render "$cli" document render "$work/twenty.pdf" --pages 1 --dpi 150 --out -) ||
  exit 1
pdftoppm=$(median_us pdftoppm pdftoppm -r 150 -f 1 -l 1 -png -singlefile "$work/twenty.pdf" \
  "$work/out/pdftoppm") || exit 1

echo "$bench: compose of 50 JPEGs $(ms "$compose") ms, img2pdf $(ms "$img2pdf") ms"
echo "$bench: render of page 1 at 150 dpi $(ms "$render") ms, pdftoppm $(ms "$pdftoppm") ms"
status=0
if [ "$compose" -gt "$img2pdf" ]; then
  echo "$bench: compose takes more than img2pdf's time" >&2
  status=1
fi
if [ $(( render * 10 )) -gt $(( pdftoppm * 12 )) ]; then
  echo "$bench: render takes more than 1.2 of pdftoppm's time" >&2
  status=1
fi
exit $status
