#!/usr/bin/env bash
# app_memory.sh BUILD_DIR [ROUNDS] [MODE]: the desktop app's memory (PSS of
# the app and its WebKit children) fresh and after rounds of one road, then
# idle. Needs a desktop (`make bench` runs it under scripts/with-desktop).
# The app measured is the one this run started, found by its PID or its
# private data folder. MODE:
#   document (ROUNDS 10): `document open` + closing the review window. Fails
#     unless the last round is within 20 MiB of the first and the idle app
#     (60 s after) within 1.3 times the fresh one.
#   editor (ROUNDS 4): `annotate` of a busy desktop (bench/data) + closing
#     the image editor. Fails unless the idle app (the window closed for
#     10 s) is within 1.3 times the fresh one.
#   screenshots (ROUNDS 100): `screenshot` into the image folder, with that
#     busy desktop on the screen. Fails unless the app process's own memory
#     (its anonymous and shared-memory PSS; no children, no library pages)
#     after the last round is within 10 MiB of round 10.
#   overlay (ROUNDS 100): the user's road to a screenshot with that busy
#     desktop on the screen: the region shortcut (PrintScreen, through
#     XTest) opens the capture overlay, a drag selects an area, Ctrl+S
#     saves it into the image folder and the overlay closes. The same limit
#     as screenshots. QUILLEX_OVERLAY_OUTPUT=copy copies (Ctrl+C) instead.
# QUILLEX_APP_MEMORY_MAIN=1 starts the app with its main window, not in the
# background.
# editor_memory.sh, screenshot_memory.sh and overlay_memory.sh run the last
# three.
set -u
bench=app_memory
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"  # app_with_env
build=${1:-build}
mode=${3:-document}
case $mode in
  document) rounds=${2:-10} ;;
  editor) rounds=${2:-4} ;;
  screenshots | overlay) rounds=${2:-100} ;;
  *)
    echo "app_memory: unknown mode $mode (document, editor, screenshots or overlay)" >&2
    exit 2
    ;;
esac
[ "$rounds" = "-" ] && rounds=$(case $mode in document) echo 10 ;; editor) echo 4 ;; *) echo 100 ;; esac)
bin=$(cd "$build/bin" 2>/dev/null && pwd) || {
  echo "app_memory: $build/bin is not built" >&2
  exit 1
}
for tool in xdotool wmctrl img2pdf convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "app_memory: $tool is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "app_memory: no display; run it under scripts/with-desktop" >&2
  exit 1
fi

work=$(mktemp -d /tmp/quillex-app-memory.XXXXXX)
app=""
started=""
shown=""  # the busy desktop shown for screenshots
cleanup() {
  local pid
  for pid in $app $started $shown; do
    kill "$pid" 2>/dev/null
  done
  [ -n "$started" ] && wait "$started" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
convert -size 1240x1754 xc:white -pointsize 40 -draw "text 100,100 'Page'" "$work/page.png"
img2pdf "$work/page.png" "$work/page.png" -o "$work/two.pdf"
# What users edit and capture: a busy desktop, not an empty screen.
busy="$here/data/busy-desktop.png"
output=${QUILLEX_OVERLAY_OUTPUT:-save}
case $output in
  save) output_key=ctrl+s ;;
  copy) output_key=ctrl+c ;;
  *)
    echo "app_memory: QUILLEX_OVERLAY_OUTPUT is save or copy, not $output" >&2
    exit 2
    ;;
esac
# Both screenshot roads measure the app process alone, from round 10.
shots=""
case $mode in screenshots | overlay) shots=1 ;; esac
if [ -n "$shots" ]; then
  display -immutable -geometry +0+0 "$busy" &
  shown=$!
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name busy-desktop >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool search --onlyvisible --name busy-desktop >/dev/null 2>&1 || {
    echo "app_memory: the busy desktop did not show" >&2
    exit 1
  }
fi

# within SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds (0)
# or SECONDS have passed (1).
within() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# PSS in MiB of a process and its descendants.
pss_tree() {
  local total=0 pid value
  for pid in $1 $(pgrep -P "$1") $(for c in $(pgrep -P "$1"); do pgrep -P "$c"; done); do
    value=$(awk '/^Pss:/{print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null)
    total=$((total + ${value:-0}))
  done
  echo $((total / 1024))
}
# Waits (up to 15 s) until the app shows a window other than those in $1.
wait_new_window() {
  local w
  for _ in $(seq 1 150); do
    for w in $(xdotool search --onlyvisible --class quillex 2>/dev/null); do
      case " $1 " in *" $w "*) ;; *) echo "$w"; return 0 ;; esac
    done
    sleep 0.1
  done
  return 1
}
# Waits (up to 30 s) until window $1 is gone: asks the review to close and
# confirms its question ("Close this document?", in the app's own dialog,
# whose first button is Cancel). The page may still be loading when the
# window maps and miss a request, so both are tried again every 2 s.
close_window() {
  local i w dialog
  for i in $(seq 0 299); do
    xdotool search --onlyvisible --class quillex 2>/dev/null | grep -qx "$1" || return 0
    if [ $((i % 20)) -eq 0 ]; then
      dialog=""
      for w in $(xdotool search --onlyvisible --class quillex 2>/dev/null); do
        case " $2 $1 " in *" $w "*) ;; *) dialog=$w ;; esac
      done
      if [ -n "$dialog" ]; then
        xdotool windowactivate --sync "$dialog" key --clearmodifiers Tab Return 2>/dev/null
      else
        wmctrl -i -c "$1"
      fi
    fi
    sleep 0.1
  done
  return 1
}
# PSS in MiB of the app process alone.
pss_app() { echo $(($(awk '/^Pss:/{print $2}' "/proc/$app/smaps_rollup" 2>/dev/null || echo 0) / 1024)); }
# The app process's own memory in MiB: its PSS less the pages of mapped
# files. Those are mostly the libraries' (WebKit, GTK), and their share of
# each page falls and rises as other programs on the machine map and unmap
# the same libraries: on a shared machine the PSS moves by tens of MiB with
# no change in the app. What a shot leaves behind is heap or shared memory.
own_app() { echo $(($(awk '/^Pss_(Anon|Shmem):/{n += $2} END {print n + 0}' "/proc/$app/smaps_rollup" 2>/dev/null) / 1024)); }
# Lets the app settle: waits until its PSS moves by less than 2 MiB in 1 s.
settle() {
  local before now
  now=$(pss_tree "$app")
  for _ in $(seq 1 20); do
    sleep 1
    before=$now
    now=$(pss_tree "$app")
    [ $((now - before)) -lt 2 ] && [ $((before - now)) -lt 2 ] && break
  done
  echo "$now"
}

start_flags=(--background)
[ "${QUILLEX_APP_MEMORY_MAIN:-}" = 1 ] && start_flags=()
"$bin/quillex" "${start_flags[@]}" >"$work/app.log" 2>&1 &
started=$!
for _ in $(seq 1 200); do
  "$bin/quillex-cli" monitors >/dev/null 2>&1 && break
  sleep 0.1
done
# The app that answers: the process started here, or the one it handed over
# to (a first start may), which runs on this run's data folder. Any other
# quillex on the machine is not ours to measure or to end.
ours=$(app_with_env "XDG_DATA_HOME=$XDG_DATA_HOME")
if printf '%s\n' $ours | grep -qx "$started"; then
  app=$started
elif [ "$(printf '%s\n' $ours | grep -c .)" -eq 1 ]; then
  app=$ours
fi
if [ -z "$app" ]; then
  echo "app_memory: the app did not start (or more than one runs on $XDG_DATA_HOME: $ours)" >&2
  exit 1
fi
echo "app_memory: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
fresh=$(settle)
fresh_app=$(own_app)
echo "app_memory: fresh app: $fresh MiB (the app process alone: PSS $(pss_app) MiB, its own memory $fresh_app MiB)"
existing=$(xdotool search --onlyvisible --class quillex 2>/dev/null | tr '\n' ' ')
# One round of the road measured; its failure ends the run.
round_once() {
  local window
  case $mode in
    document | editor)
      if [ "$mode" = document ]; then
        "$bin/quillex-cli" document open "$work/two.pdf" >/dev/null
      else
        "$bin/quillex-cli" annotate "$busy" >/dev/null
      fi || {
        echo "app_memory: $mode open failed in round $1" >&2
        return 1
      }
      window=$(wait_new_window "$existing") || {
        echo "app_memory: no $mode window in round $1" >&2
        return 1
      }
      close_window "$window" "$existing" || {
        echo "app_memory: the $mode window ($window: $(xdotool getwindowname "$window")) did not close in round $1" >&2
        return 1
      }
      ;;
    screenshots)
      "$bin/quillex-cli" screenshot >/dev/null || {
        echo "app_memory: screenshot $1 failed" >&2
        return 1
      }
      ;;
    overlay) overlay_once "$1" ;;
  esac
}
overlay_title='^quillex - Screen capture$'
# The overlay window while it is shown, else nothing.
overlay_window() { xdotool search --onlyvisible --name "$overlay_title" 2>/dev/null | head -n1; }
overlay_shown() { [ -n "$(overlay_window)" ]; }
overlay_gone() { ! overlay_shown; }
# The files in the image folder (where the saves go).
pictures() { find "$HOME/Pictures" -type f 2>/dev/null | wc -l; }
all_saved() { [ "$(pictures)" -ge "$saved" ]; }
saved=0
# One shot through the overlay: the shortcut, a drag over an area that moves
# a little each round (not one cached rectangle), the output key, and the
# overlay gone (and, for a save, one more file), each within 15 s. The
# overlay maps only once its page has the capture, so the drag is not lost
# to a page still loading.
overlay_once() {
  local window i x y newest size
  xdotool key Print
  within 15 overlay_shown || {
    echo "app_memory: no capture overlay within 15 s of the shortcut in round $1" >&2
    return 1
  }
  window=$(overlay_window)
  x=$((300 + $1 % 40 * 7))
  y=$((200 + $1 % 30 * 5))
  xdotool windowactivate --sync "$window" 2>/dev/null
  xdotool mousemove --sync "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((x + i * 80)) $((y + i * 50))
  done
  xdotool mouseup 1
  xdotool key --clearmodifiers "$output_key"
  within 15 overlay_gone || {
    echo "app_memory: the capture overlay did not close within 15 s of $output_key in round $1" >&2
    return 1
  }
  [ "$output" = save ] || return 0
  saved=$((saved + 1))
  within 15 all_saved || {
    echo "app_memory: round $1 saved nothing into $HOME/Pictures ($(pictures) files for $saved saves)" >&2
    return 1
  }
  # The drag's area, not the whole screen: the selection took the drag.
  newest=$(find "$HOME/Pictures" -type f -printf '%T@ %p\n' | sort -n | tail -n1 | cut -d' ' -f2-)
  size=$(identify -format '%w %h' "$newest" 2>/dev/null)
  set -- "$1" $size
  if [ "${2:-0}" -lt 600 ] || [ "${2:-0}" -gt 700 ] || [ "${3:-0}" -lt 370 ] || [ "${3:-0}" -gt 430 ]; then
    echo "app_memory: round $1 saved ${size:-an unreadable image} ($newest), not the 640x400 dragged" >&2
    return 1
  fi
}
first=""
last=""
tenth=""
for round in $(seq 1 "$rounds"); do
  round_once "$round" || exit 1
  if [ -n "$shots" ]; then
    # Only some rounds are measured: a settle per shot would take minutes.
    case $round in
      1 | 10 | 50 | "$rounds" | *00)
        settle >/dev/null
        last=$(own_app)
        [ "$round" -eq 10 ] && tenth=$last
        echo "app_memory: app process after $round screenshots: its own memory $last MiB, PSS $(pss_app) MiB (the app and its children: $(pss_tree "$app") MiB)"
        ;;
    esac
    continue
  fi
  last=$(settle)
  [ -z "$first" ] && first=$last
  echo "app_memory: after round $round: $last MiB"
done
status=0
if [ -n "$shots" ]; then
  echo "app_memory: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -z "$tenth" ]; then
    echo "app_memory: fewer than 10 rounds, nothing to compare" >&2
    exit 1
  fi
  growth=$((last - tenth))
  echo "app_memory: the app process's own memory from the fresh app to $rounds screenshots: $((last - fresh_app)) MiB"
  echo "app_memory: the app process's own memory from 10 to $rounds screenshots: $growth MiB (limit 10)"
  [ "$growth" -le 10 ] || status=1
  exit $status
fi
# The review waits a minute for what it frees late; the editor gives its
# page back a few seconds after it hides.
if [ "$mode" = document ]; then sleep 60; else sleep 10; fi
idle=$(settle)
echo "app_memory: idle after the last round: $idle MiB"
echo "app_memory: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
growth=$((last - first))
from_fresh=$((last - fresh))
ratio=$(awk -v a="$idle" -v b="$fresh" 'BEGIN { printf "%.2f", a / b }')
echo "app_memory: growth from the fresh app to round $rounds: $from_fresh MiB"
echo "app_memory: growth from round 1 to $rounds: $growth MiB; idle/fresh: $ratio (limit 1.3)"
if [ "$mode" = document ]; then
  echo "app_memory: growth limit from round 1: 20 MiB"
  [ "$growth" -le 20 ] || status=1
fi
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.3) }' || status=1
exit $status
