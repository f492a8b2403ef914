#!/usr/bin/env bash
# cli_ocr.sh BUILD_DIR [RUNS]: `quillex-cli ocr` of a busy desktop against
# tesseract on one thread on the same file, as interleaved pairs in one run
# (default 11), at three screen sizes made from bench/data/busy-desktop.png
# (1080p: an editor, a dark terminal, panels, small text): 720p is its top
# left corner, as a smaller screen shows less at the same font size, and 4K
# is it enlarged twice, as a 4K screen at 200 % draws it. At each size: at
# most 0.95 of tesseract's CPU time, and at least as many words read as
# tesseract reads. Also says how many of tesseract's distinct words the tool
# finds too. The same for two scrolling captures of a narrow window (602
# wide, 3,000 and 12,000 rows of monospaced text lines, 18 px apart), read
# in fewer pairs (default 3) as each takes tens of seconds. And a user's busy
# 1080p desktop made here (code, a terminal, small text on a plasma ground),
# unpinned, as users run it.
#
# Both sides run on one processor (the last this script may use, or
# QUILLEX_BENCH_CPU): left to the scheduler, the same read took from 0.8 to
# 1.6 s from one run to the next as it landed on busier or idler cores, and
# the median of seven pairs moved by a tenth between runs. On one processor
# each side runs alone in turn (the tool's reading threads, if any, share
# it); eleven pairs, as a pair still meets the load of the moment.
# QUILLEX_BENCH_SIZES (e.g. "user1080p") limits the rows to those named.
set -u
build=${1:-build}
runs=${2:-11}
cli="$build/bin/quillex-cli"
run_timed="$build/bench/run_timed"
bench=cli_ocr
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"
need_built "$cli" "$run_timed" || exit 1
need_tools tesseract convert taskset || exit 1
cpu=${QUILLEX_BENCH_CPU:-$(awk '/^Cpus_allowed_list/ { n = split($2, c, /[,-]/); print c[n] }' /proc/self/status)}

work=$(mktemp -d /tmp/quillex-cli-ocr-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out"
export XDG_DATA_HOME="$work/data"
desktop="$here/data/busy-desktop.png"
convert "$desktop" -crop 1280x720+0+0 +repage "$work/720p.png" &&
  cp "$desktop" "$work/1080p.png" &&
  convert "$desktop" -resize 200% "$work/4K.png" || {
  echo "$bench: could not make the screens of each size" >&2
  exit 1
}

# scroll ROWS FILE: a scrolling capture of ROWS rows, a line of text every
# 18 rows on white, as a terminal or editor window scrolled through.
scroll() {
  local rows=$1 n
  {
    echo "text 0,0 ''"
    for (( n = 1; n * 18 + 4 < rows; n++ )); do
      printf "text 8,%d 'Line %05d of the scroll probe text'\n" $(( n * 18 )) "$n"
    done
  } >"$work/scroll.mvg"
  convert -size "602x$rows" xc:white -font DejaVu-Sans-Mono -pointsize 14 -fill black \
    -draw "$(<"$work/scroll.mvg")" -type Grayscale "$2"
}
scroll 3000 "$work/scroll3000.png" && scroll 12000 "$work/scroll12000.png" || {
  echo "$bench: could not make the scrolling captures" >&2
  exit 1
}
screen_runs=$runs
tall_runs=${QUILLEX_BENCH_TALL_RUNS:-3}

# A user's busy 1080p desktop, read as users run it (no processor pinned):
# a plasma-fractal ground with grain, a white editor window of code, a dark
# terminal of light prompts and commands, and a light panel of 11-pixel
# text. Sparse text reads it as some five hundred one-line blocks, far more
# than the bench's own desktop, which is what made it slower.
code=$(for i in $(seq 1 55); do
  echo "    if (value_$i > limit) { result.push_back(compute($i, value_$i)); }"
done)
term=$(for i in $(seq 1 28); do
  echo "user@host:~/src\$ make -j8 target_$i && ./run --check $i  [ok]"
done)
settings=$(for i in $(seq 1 28); do
  echo "Item $i of the settings list: choose where captures are saved and how"
done)
convert -size 240x135 -seed 7 plasma:fractal -blur 0x1.5 -resize '1920x1080!' \
  -attenuate 0.25 +noise Gaussian -font DejaVu-Sans-Mono -pointsize 13 \
  -fill '#ffffff' -draw 'rectangle 40,40 900,1000' -fill '#1e1e1e' -annotate +52+70 "$code" \
  -fill '#101418' -draw 'rectangle 960,40 1880,560' -fill '#d8d8d8' -annotate +972+70 "$term" \
  -font DejaVu-Sans -pointsize 11 -fill '#ececec' -draw 'rectangle 960,600 1880,1040' \
  -fill '#222222' -annotate +972+625 "$settings" -depth 8 "$work/user1080p.png" || {
  echo "$bench: could not make the user's busy desktop" >&2
  exit 1
}

# words FILE: the words of an OCR text, one a line.
words() { tr -s ' \n' '\n\n' <"$1" | sed '/^$/d'; }

failed=0
for size in ${QUILLEX_BENCH_SIZES:-720p 1080p 4K user1080p scroll3000 scroll12000}; do
  picture="$work/$size.png"
  pin=(taskset -c "$cpu") where="both on processor $cpu"
  case $size in
    scroll*) runs=$tall_runs what="${size#scroll}-row scrolling capture" ;;
    user*) runs=$screen_runs what="user's busy ${size#user} desktop" pin=() where="unpinned" ;;
    *) runs=$screen_runs what="busy $size desktop" ;;
  esac
  ours=("${pin[@]}" "$cli" ocr "$picture")
  peer=("${pin[@]}" env OMP_THREAD_LIMIT=1 tesseract "$picture" -)
  read -r ow oc pw pc rw rc < <(paired_medians ours peer) || exit 1
  [ -n "${rc:-}" ] || exit 1

  "$cli" ocr "$picture" >"$work/ours.out" 2>/dev/null &&
    OMP_THREAD_LIMIT=1 tesseract "$picture" - >"$work/peer.out" 2>/dev/null || {
    echo "$bench: reading the $what failed" >&2
    exit 1
  }
  words "$work/ours.out" >"$work/ours-all.txt"
  words "$work/peer.out" >"$work/peer-all.txt"
  sort -u "$work/ours-all.txt" >"$work/ours.txt"
  sort -u "$work/peer-all.txt" >"$work/peer.txt"
  found=$(comm -12 "$work/ours.txt" "$work/peer.txt" | wc -l)
  theirs=$(wc -l <"$work/peer.txt")
  ours_words=$(wc -l <"$work/ours-all.txt")
  peer_words=$(wc -l <"$work/peer-all.txt")
  # Distinct words of tesseract's that the tool reads otherwise:
  # tesseract's misreadings ("bulld", "vold") count as words the tool
  # misses, so the totals show which one reads more of the screen.
  missed=$(comm -13 "$work/ours.txt" "$work/peer.txt" | head -40 | tr '\n' ' ')

  echo "$bench: ocr of a $what $(ms "$oc") CPU-ms ($(ms "$ow") ms)," \
    "tesseract on one thread $(ms "$pc") CPU-ms ($(ms "$pw") ms)," \
    "CPU ratio $(awk -v r="$rc" 'BEGIN { printf "%.2f", r / 1000 }');" \
    "$found of tesseract's $theirs distinct words, $ours_words words in all" \
    "(tesseract $peer_words) ($(load_note), $where); not found: ${missed% }"
  if [ "$rc" -gt 950 ]; then
    echo "$bench: ocr of the $what takes more than 0.95 of tesseract's CPU time" >&2
    failed=1
  fi
  if [ "$ours_words" -lt "$peer_words" ]; then
    echo "$bench: ocr of the $what reads fewer words than tesseract" >&2
    failed=1
  fi
done
exit "$failed"
