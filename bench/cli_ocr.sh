#!/usr/bin/env bash
# cli_ocr.sh BUILD_DIR [RUNS]: `quillex-cli ocr` of a busy 1080p desktop
# (bench/data/busy-desktop.png: an editor, a dark terminal, panels, small
# text) against tesseract on one thread on the same file, as interleaved
# pairs in one run (default 7): at most 1.0 of tesseract's CPU time. Also
# says how many of the words tesseract finds the tool finds too.
set -u
build=${1:-build}
runs=${2:-7}
cli="$build/bin/quillex-cli"
run_timed="$build/bench/run_timed"
bench=cli_ocr
for needed in "$cli" "$run_timed"; do
  if [ ! -x "$needed" ]; then
    echo "$bench: $needed is not built" >&2
    exit 1
  fi
done
if ! command -v tesseract >/dev/null; then
  echo "$bench: tesseract is missing (scripts/install-deps installs it)" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"

work=$(mktemp -d /tmp/quillex-cli-ocr-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out"
export XDG_DATA_HOME="$work/data"
picture="$here/data/busy-desktop.png"

ours=("$cli" ocr "$picture")
peer=(env OMP_THREAD_LIMIT=1 tesseract "$picture" -)
read -r ow oc pw pc rw rc < <(paired_medians ours peer) || exit 1
[ -n "${rc:-}" ] || exit 1

"$cli" ocr "$picture" 2>/dev/null | tr -s ' \n' '\n\n' | sed '/^$/d' >"$work/ours-all.txt"
OMP_THREAD_LIMIT=1 tesseract "$picture" - 2>/dev/null | tr -s ' \n' '\n\n' | sed '/^$/d' \
  >"$work/peer-all.txt"
sort -u "$work/ours-all.txt" >"$work/ours.txt"
sort -u "$work/peer-all.txt" >"$work/peer.txt"
found=$(comm -12 "$work/ours.txt" "$work/peer.txt" | wc -l)
theirs=$(wc -l <"$work/peer.txt")
# Distinct words of tesseract's that the tool reads otherwise, and all words
# read by each: tesseract's misreadings ("bulld", "vold") count as words
# the tool misses, so the totals show which one reads more of the screen.
missed=$(comm -13 "$work/ours.txt" "$work/peer.txt" | tr '\n' ' ')

echo "$bench: ocr of a busy 1080p desktop $(ms "$oc") CPU-ms ($(ms "$ow") ms)," \
  "tesseract on one thread $(ms "$pc") CPU-ms ($(ms "$pw") ms)," \
  "CPU ratio $(awk -v r="$rc" 'BEGIN { printf "%.2f", r / 1000 }');" \
  "$found of tesseract's $theirs distinct words, $(wc -l <"$work/ours-all.txt") words in all" \
  "(tesseract $(wc -l <"$work/peer-all.txt")) ($(load_note)); not found: ${missed% }"
if [ "$rc" -gt 1000 ]; then
  echo "$bench: ocr takes more CPU than single-threaded tesseract" >&2
  exit 1
fi
