#!/usr/bin/env bash
# cli_document.sh BUILD_DIR [RUNS]: whole-process wall time of `quillex-cli
# document` against the common tools doing the same work in the same run, as
# RUNS interleaved pairs (default 11), so that both meet the same load: the
# medians and the median of the pairs' ratios, for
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

run_timed="$build/bench/run_timed"
need_built "$run_timed" || exit 1
status=0
# row WHAT PEER_NAME LIMIT: the pairs of the arrays `ours` and `peer`, held
# to LIMIT (thousandths) of the peer's time.
row() {
  local what=$1 peer_name=$2 limit=$3 ow oc pw pc rw rc
  read -r ow oc pw pc rw rc < <(paired_medians ours peer) || exit 1
  [ -n "${rw:-}" ] || exit 1
  local verdict=PASS
  [ "$rw" -le "$limit" ] || { verdict=FAIL; status=1; }
  echo "$bench: $what $(ms "$ow") ms, $peer_name $(ms "$pw") ms ($runs interleaved pairs):" \
    "ratio $(awk -v r="$rw" 'BEGIN { printf "%.2f", r / 1000 }')" \
    "(limit $(awk -v r="$limit" 'BEGIN { printf "%.1f", r / 1000 }')) $verdict ($(load_note))"
}
ours=("$cli" document compose "${jpegs[@]}" -o {})
peer=(img2pdf "${jpegs[@]}" -o {})
row "compose of 50 JPEGs" img2pdf 1000
ours=("$cli" document render "$work/twenty.pdf" --pages 1 --dpi 150 --out -)
peer=(pdftoppm -r 150 -f 1 -l 1 -png -singlefile "$work/twenty.pdf" "$work/out/pdftoppm")
row "render of page 1 at 150 dpi" pdftoppm 1200
exit $status
