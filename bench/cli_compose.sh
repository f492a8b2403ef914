#!/usr/bin/env bash
# cli_compose.sh BUILD_DIR [RUNS]: `quillex-cli document compose` of 20 A4
# PNG pages (1240 x 1752, screen-like) against img2pdf on the same files, as
# interleaved pairs in one run (default 9): at most 1.0 of img2pdf's wall
# time, of its CPU time (all threads: reading ahead on several cores does not
# make the work smaller) and of its PDF's size. Every figure is printed
# before any limit fails the run.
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

ratio() { awk -v r="$1" 'BEGIN { printf "%.2f", r / 1000 }'; }
# The sizes are those of one more document from each side: both write the
# same bytes on every run.
"$cli" document compose "${pages[@]}" -o "$work/out/ours.pdf" >/dev/null 2>"$work/err" || {
  echo "$bench: quillex-cli failed: $(cat "$work/err")" >&2
  exit 1
}
img2pdf "${pages[@]}" -o "$work/out/peer.pdf" 2>"$work/err" || {
  echo "$bench: img2pdf failed: $(cat "$work/err")" >&2
  exit 1
}
os=$(stat -c %s "$work/out/ours.pdf")
ps=$(stat -c %s "$work/out/peer.pdf")
rs=$(( os * 1000 / ps ))

echo "$bench: compose of 20 A4 PNGs $(ms "$ow") ms, img2pdf $(ms "$pw") ms," \
  "wall ratio $(ratio "$rw") ($(load_note))"
echo "$bench: CPU $(ms "$oc") ms, img2pdf $(ms "$pc") ms, CPU ratio $(ratio "$rc")"
echo "$bench: PDF $os bytes, img2pdf $ps bytes, size ratio $(ratio "$rs")"
status=0
if [ "$rw" -gt 1000 ]; then
  echo "$bench: compose takes more than img2pdf's time" >&2
  status=1
fi
if [ "$rc" -gt 1000 ]; then
  echo "$bench: compose takes more CPU time than img2pdf" >&2
  status=1
fi
if [ "$rs" -gt 1000 ]; then
  echo "$bench: compose writes a larger PDF than img2pdf" >&2
  status=1
fi
exit $status
