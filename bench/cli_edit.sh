#!/usr/bin/env bash
# cli_edit.sh BUILD_DIR [RUNS]: whole-process wall time of `quillex-cli edit`
# against ImageMagick's `convert` doing the same work in the same run, as
# RUNS interleaved pairs (default 11), so that both meet the same load: the
# medians and the median of the pairs' ratios, for
#   - a 1920x1080 PNG with 50 marks (rectangles, arrows, text) and a
#     background frame;
#   - a crop plus resize of a 3840x2160 PNG to 1280x720.
# Fails when that ratio is above 0.5 (quillex-cli more than half of
# convert's time).
set -u
build=${1:-build}
runs=${2:-11}
cli="$build/bin/quillex-cli"
if [ ! -x "$cli" ]; then
  echo "cli_edit: $cli is not built" >&2
  exit 1
fi
if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "cli_edit: ImageMagick's convert is missing (scripts/install-deps installs it)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/quillex-cli-edit-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/out"
export XDG_DATA_HOME="$work/data"

# Screenshot-like inputs (8 bits per channel, as screenshots are): flat
# areas, gradients and text.
convert -size 1920x1080 gradient:'#f3f5f7-#aab8c5' -depth 8 -fill '#2d3452' -draw 'rectangle 0,0 1920,60' \
  -fill '#ffffff' -draw 'rectangle 200,150 1700,950' -fill '#333333' -pointsize 28 \
  -annotate +240+220 'Quillex benchmark window with some text in it' "$work/hd.png"
convert -size 3840x2160 gradient:'#e0c3fc-#8ec5fc' -depth 8 -fill '#ffffff' \
  -draw 'rectangle 400,300 3400,1900' -fill '#222222' -pointsize 56 \
  -annotate +480+440 'A 4K screenshot to be cropped and resized' "$work/4k.png"

# 50 marks: 17 rectangles, 17 arrows, 16 texts, and the same shapes for convert.
marks="["
draw=()
for i in $(seq 0 49); do
  x=$(( 40 + (i % 10) * 180 ))
  y=$(( 60 + (i / 10) * 200 ))
  [ "$i" -gt 0 ] && marks+=","
  case $(( i % 3 )) in
    0)
      marks+="{\"kind\":\"rectangle\",\"rect\":[$x,$y,150,120]}"
      draw+=(-fill none -stroke '#1475F4' -strokewidth 4 -draw "rectangle $x,$y $((x + 150)),$((y + 120))")
      ;;
    1)
      marks+="{\"kind\":\"arrow\",\"from\":[$x,$y],\"to\":[$((x + 140)),$((y + 110))]}"
      draw+=(-fill none -stroke '#1475F4' -strokewidth 4 -draw "line $x,$y $((x + 140)),$((y + 110))"
        -draw "line $((x + 140)),$((y + 110)) $((x + 124)),$((y + 104))"
        -draw "line $((x + 140)),$((y + 110)) $((x + 131)),$((y + 95))")
      ;;
    2)
      marks+="{\"kind\":\"text\",\"at\":[$x,$y],\"text\":\"Step $i\"}"
      draw+=(-stroke none -fill white -pointsize 24 -annotate "+$x+$((y + 24))" "Step $i")
      ;;
  esac
done
marks+="]"
printf '%s' "$marks" > "$work/marks.json"

bench=cli_edit
source "$(dirname "$0")/timing.bash"

run_timed="$build/bench/run_timed"
need_built "$run_timed" || exit 1

status=0
# verdict WHAT: the pairs of the arrays `ours` and `peer`, judged.
verdict() {
  local what=$1 ow oc pw pc rw rc
  read -r ow oc pw pc rw rc < <(paired_medians ours peer png) || exit 1
  [ -n "${rw:-}" ] || exit 1
  local r
  r=$(awk -v r="$rw" 'BEGIN { printf "%.2f", r / 1000 }')
  echo "cli_edit: $what, $runs interleaved pairs: quillex-cli $(ms "$ow") ms, convert $(ms "$pw") ms;" \
    "ratio $r ($(load_note))"
  if [ "$rw" -le 500 ]; then
    echo "cli_edit: $what: PASS (limit 0.5 of convert)"
  else
    echo "cli_edit: $what: FAIL (limit 0.5 of convert)"
    status=1
  fi
}

ours=("$cli" edit "$work/hd.png" --annotations "$work/marks.json" --background gradient:3 -o {})
peer=(convert "$work/hd.png" "${draw[@]}" -bordercolor '#2d3452' -border 64 {})
verdict "50 marks and a frame on 1920x1080"

ours=("$cli" edit "$work/4k.png" --crop 0,0,3840,2160 --resize 1280x720 -o {})
peer=(convert "$work/4k.png" -crop 3840x2160+0+0 -resize 1280x720 {})
verdict "crop and resize 3840x2160 to 1280x720"
exit $status
