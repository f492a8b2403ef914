#!/usr/bin/env bash
# cli_compose.sh BUILD_DIR [RUNS]: `quillex-cli document compose` against
# img2pdf on the same files, as interleaved pairs in one run (default 9):
#  - 20 A4 PNG pages (1240 x 1752, screen-like);
#  - 10 and 50 camera-size JPEG photos (4000 x 3000), which both sides pass
#    through undecoded.
# Each row is held to at most 1.0 of img2pdf's wall time. A JPEG row is
# also held to img2pdf's CPU time (all threads: reading ahead on several
# cores does not make the work smaller) and PDF size: both sides carry the
# photos' bytes. The PNG row's CPU and size are reported and not judged
# against img2pdf: the writer fixes a page image's stream when it comes from
# a file (decoded, each row filtered "Up", one zlib stream at level 1),
# where img2pdf copies the PNG's own stream without decoding it.
#
# The PNG row's CPU and size are judged instead against that fixed form at
# its fastest: bench/compose_floor, timed as another interleaved pair in
# the same run, reads and decodes the same files with the writer's decoder
# and encodes each page with the writer's own encoder, on as many threads as
# compose reads ahead on, in one process. Its streams are the very bytes of
# the PDF's image objects. Compose does that and starts a process (and the
# image tool it becomes), parses its arguments, sniffs and measures each
# file, lays out the pages and writes the PDF's objects. Measured on 15
# cores under a load of 11-48, that is about 5 ms of CPU for a one-pixel
# page beyond the floor's own start, and 2-9% of the floor's CPU for the 20
# pages (the pairs' medians: 1.01-1.14 over twelve runs): its CPU is held
# to at most 1.2 of the floor's, which leaves room for the load's noise and
# little more.
# The PDF wraps the floor's bytes with about 600 bytes of objects a page
# (0.1% here): its size is held to at most 1.01 of the floor's streams.
# The floor's wall time is printed beside compose's and not judged: the PNG
# row's wall time stays held to img2pdf's.
#
# Every figure is printed before any limit fails the run.
set -u
build=${1:-build}
runs=${2:-9}
cli="$build/bin/quillex-cli"
run_timed="$build/bench/run_timed"
bench=cli_compose
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"
floor="$build/bench/compose_floor"
need_built "$cli" "$run_timed" "$floor" || exit 1
need_tools img2pdf convert || exit 1

work=$(mktemp -d /tmp/quillex-cli-compose-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out" "$work/pages" "$work/photos"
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

# Photos as a camera writes them: 12 MP of busy detail at quality 92, a few
# MB each. Five are made and copied to 50, which costs both sides the same.
for i in 1 2 3 4 5; do
  convert -seed "$i" -size 1000x750 plasma:fractal -resize 4000x3000! \
    -attenuate 0.2 +noise Gaussian -quality 92 "$work/photos/base$i.jpg"
done
for i in $(seq -w 1 50); do
  cp "$work/photos/base$(( (10#$i - 1) % 5 + 1 )).jpg" "$work/photos/f$i.jpg"
done
photos=("$work/photos"/f*.jpg)

ratio() { awk -v r="$1" 'BEGIN { printf "%.2f", r / 1000 }'; }
status=0

# compare LABEL JUDGE FILE...: one row; JUDGE holds its CPU and size to
# img2pdf's (yes) or to the writer's fixed form at its fastest (floor).
compare() {
  local label=$1 judge_peer=$2
  shift 2
  local ours=("$cli" document compose "$@" -o {})
  local peer=(img2pdf "$@" -o {})
  local ow oc pw pc rw rc
  read -r ow oc pw pc rw rc < <(paired_medians ours peer) || return 1
  [ -n "${rw:-}" ] || return 1
  # The sizes are those of one more document from each side: both write
  # the same bytes on every run.
  rm -f "$work/out/ours.pdf" "$work/out/peer.pdf"
  "$cli" document compose "$@" -o "$work/out/ours.pdf" >/dev/null 2>"$work/err" || {
    echo "$bench: quillex-cli failed: $(cat "$work/err")" >&2
    return 1
  }
  img2pdf "$@" -o "$work/out/peer.pdf" 2>"$work/err" || {
    echo "$bench: img2pdf failed: $(cat "$work/err")" >&2
    return 1
  }
  local os ps rs
  os=$(stat -c %s "$work/out/ours.pdf")
  ps=$(stat -c %s "$work/out/peer.pdf")
  rs=$(( os * 1000 / ps ))
  echo "$bench: compose of $label $(ms "$ow") ms, img2pdf $(ms "$pw") ms," \
    "wall ratio $(ratio "$rw") ($(load_note))"
  local note=""
  [ "$judge_peer" = yes ] ||
    note=" (reported, not judged: the writer decodes and re-encodes these pages in its fixed form)"
  echo "$bench: $label CPU $(ms "$oc") ms, img2pdf $(ms "$pc") ms, CPU ratio $(ratio "$rc")$note"
  echo "$bench: $label PDF $os bytes, img2pdf $ps bytes, size ratio $(ratio "$rs")$note"
  if [ "$rw" -gt 1000 ]; then
    echo "$bench: compose of $label takes more than img2pdf's time" >&2
    status=1
  fi
  if [ "$judge_peer" = yes ] && [ "$rc" -gt 1000 ]; then
    echo "$bench: compose of $label takes more CPU time than img2pdf" >&2
    status=1
  fi
  if [ "$judge_peer" = yes ] && [ "$rs" -gt 1000 ]; then
    echo "$bench: compose of $label writes a larger PDF than img2pdf" >&2
    status=1
  fi
  [ "$judge_peer" = floor ] || return 0

  local least=("$floor" {} "$@")
  local fw fc rfw rfc
  read -r ow oc fw fc rfw rfc < <(paired_medians ours least) || return 1
  [ -n "${rfc:-}" ] || return 1
  rm -f "$work/out/floor.bin"
  "$floor" "$work/out/floor.bin" "$@" 2>"$work/err" || {
    echo "$bench: compose_floor failed: $(cat "$work/err")" >&2
    return 1
  }
  local fs rfs
  fs=$(stat -c %s "$work/out/floor.bin")
  rfs=$(( os * 1000 / fs ))
  echo "$bench: compose of $label $(ms "$ow") ms, its fixed form's floor $(ms "$fw") ms," \
    "wall ratio $(ratio "$rfw") (reported; $(load_note))"
  echo "$bench: $label CPU $(ms "$oc") ms, the floor $(ms "$fc") ms, CPU ratio $(ratio "$rfc")" \
    "(limit 1.2)"
  echo "$bench: $label PDF $os bytes, the floor's streams $fs bytes, size ratio $(ratio "$rfs")" \
    "(limit 1.01)"
  if [ "$rfc" -gt 1200 ]; then
    echo "$bench: compose of $label takes more than 1.2 of its fixed form's CPU time" >&2
    status=1
  fi
  if [ "$rfs" -gt 1010 ]; then
    echo "$bench: compose of $label writes more than 1.01 of its image streams' bytes" >&2
    status=1
  fi
}

compare "20 A4 PNGs" floor "${pages[@]}" || exit 1
compare "10 JPEG photos" yes "${photos[@]:0:10}" || exit 1
compare "50 JPEG photos" yes "${photos[@]}" || exit 1
exit $status
