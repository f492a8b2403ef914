#!/usr/bin/env bash
# cli_compose_ocr.sh BUILD_DIR [RUNS]: `quillex-cli document compose --ocr`
# (a searchable PDF) of 20 A4 PNG pages of text (1240 x 1752) against img2pdf
# + ocrmypdf on the same files, as interleaved pairs in one run (default 3):
# at most 1.0 of their wall time, with at least the drawn words pdftotext
# finds in their PDF.
set -u
build=${1:-build}
runs=${2:-3}
cli="$build/bin/quillex-cli"
run_timed="$build/bench/run_timed"
bench=cli_compose_ocr
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"
need_built "$cli" "$run_timed" || exit 1
need_tools img2pdf convert pdftotext || exit 1
need_ocrmypdf || exit 1

work=$(mktemp -d /tmp/quillex-cli-compose-ocr-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out" "$work/pages"
export XDG_DATA_HOME="$work/data"

# Pages of a document: a title band and 24 lines of 7 words drawn from a
# fixed vocabulary (the same words on every run).
vocabulary=(alpha budget canyon delta engine fabric garden harbor island jacket
  kernel ladder meadow number orange pepper quartz river signal timber uniform
  velvet window yellow zenith anchor bridge copper dragon ember forest glacier)
seed=7
: >"$work/drawn.txt"
for i in $(seq -w 1 20); do
  draw=()
  for line in $(seq 0 23); do
    text=""
    for w in $(seq 1 7); do
      seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
      word=${vocabulary[$(( (seed >> 16) % ${#vocabulary[@]} ))]}
      text+="$word "
      echo "$word" >>"$work/drawn.txt"
    done
    draw+=(-annotate "+100+$(( 220 + 56 * line ))" "${text% }")
  done
  convert -size 1240x1752 xc:'#fcfcfc' -fill '#2d3452' -draw 'rectangle 0,0 1240,90' \
    -fill '#222222' -font DejaVu-Sans -pointsize 26 "${draw[@]}" \
    -type TrueColor -define png:color-type=2 "$work/pages/p$i.png"
done
pages=("$work/pages"/p*.png)

ours=("$cli" document compose --ocr "${pages[@]}" -o {})
peer=(sh -c 'img2pdf "$@" -o "$0.images.pdf" &&
  ocrmypdf --quiet --output-type pdf "$0.images.pdf" "$0"; s=$?; rm -f "$0.images.pdf"; exit $s'
  {} "${pages[@]}")
read -r ow oc pw pc rw rc < <(paired_medians ours peer) || exit 1
[ -n "${rw:-}" ] || exit 1

# The drawn words (counted with repeats) pdftotext finds in a PDF, in any
# case, as a viewer's search finds them.
words_found() {
  pdftotext "$1" - 2>/dev/null | tr '[:upper:] \f\t' '[:lower:]\n\n\n' | sed '/^$/d' |
    awk 'NR == FNR { want[$1]++; next } want[$1] > 0 { want[$1]--; n++ } END { print n + 0 }' \
      "$work/drawn.txt" -
}
ours_pdf="$work/out/ours.pdf"
peer_pdf="$work/out/peer.pdf"
"${ours[@]/\{\}/$ours_pdf}" >/dev/null 2>&1 || { echo "$bench: compose failed" >&2; exit 1; }
"${peer[@]/\{\}/$peer_pdf}" >/dev/null 2>&1 || { echo "$bench: ocrmypdf failed" >&2; exit 1; }
our_words=$(words_found "$ours_pdf")
their_words=$(words_found "$peer_pdf")
drawn=$(wc -l <"$work/drawn.txt")

echo "$bench: compose --ocr of 20 A4 pages $(ms "$ow") ms ($(ms "$oc") CPU-ms)," \
  "img2pdf + ocrmypdf $(ms "$pw") ms ($(ms "$pc") CPU-ms)," \
  "wall ratio $(awk -v r="$rw" 'BEGIN { printf "%.2f", r / 1000 }');" \
  "words found of $drawn drawn: $our_words, theirs $their_words ($(load_note))"
status=0
if [ "$rw" -gt 1000 ]; then
  echo "$bench: compose --ocr takes more than img2pdf + ocrmypdf's time" >&2
  status=1
fi
if [ "$our_words" -lt "$their_words" ]; then
  echo "$bench: compose --ocr finds fewer words than ocrmypdf" >&2
  status=1
fi
exit $status
