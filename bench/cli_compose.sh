#!/usr/bin/env bash
# cli_compose.sh BUILD_DIR [RUNS]: `quillex-cli document compose` of 20 A4
# PNG pages (1240 x 1752, screen-like) against img2pdf on the same files, as
# interleaved pairs in one run (default 9): at most 1.0 of img2pdf's wall
# time.
set -u
build=${1:-build}
runs=${2:-9}
cli="$build/bin/quillex-cli"
run_timed="$build/bench/run_timed"
bench=cli_compose
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"
need_built "$cli" "$run_timed" || exit 1
need_tools img2pdf convert || exit 1

work=$(mktemp -d /tmp/quillex-cli-compose-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out" "$work/pages"
export XDG_DATA_HOME="$work/data"

# Pages as a document capture makes them: a light page with a dark band,
# text and a picture, opaque RGB.
for i in $(seq -w 1 20); do
  convert -size 1240x1752 gradient:'#fbfbfb-#e9edf1' -depth 8 -fill '#2d3452' \
    -draw 'rectangle 0,0 1240,90' -fill '#333333' -pointsize 22 \
    -annotate +80+200 "Page $i: the quick brown fox jumps over the lazy dog" \
    -annotate +80+260 "Second line of text on the page, with figures 0123456789" \
    \( -size 600x400 plasma:fractal -seed "$i" \) -geometry +300+600 -composite \
    -type TrueColor -define png:color-type=2 "$work/pages/p$i.png"
done
pages=("$work/pages"/p*.png)

ours=("$cli" document compose "${pages[@]}" -o {})
peer=(img2pdf "${pages[@]}" -o {})
read -r ow oc pw pc rw rc < <(paired_medians ours peer) || exit 1
[ -n "${rw:-}" ] || exit 1

echo "$bench: compose of 20 A4 PNGs $(ms "$ow") ms, img2pdf $(ms "$pw") ms," \
  "ratio $(awk -v r="$rw" 'BEGIN { printf "%.2f", r / 1000 }') ($(load_note))"
if [ "$rw" -gt 1000 ]; then
  echo "$bench: compose takes more than img2pdf's time" >&2
  exit 1
fi
