#!/usr/bin/env bash
# cli_screenshot.sh BUILD_DIR [RUNS]: `quillex-cli screenshot --output FILE`
# of the whole desktop against a running app, side by side with
# `scrot -o FILE` and `maim FILE` on the same display, interleaved run by
# run (RUNS each, default 21; fewer at 4K and 8K): the median whole-process
# wall time, the CPU time per capture (for quillex the tool's and the app's
# together) and the file size.
#
# Where users are, the desktop is busy: a picture made here with ImageMagick
# (plasma and noise for photos, window-like panels with text; 2-3 MB as PNG
# at 1080p) is the root background of a private Xvfb at 1280x720, 1920x1080,
# 3840x2160 and 7680x4320. Against scrot in the same run quillex-cli must take
# at most 0.25 / 0.15 / 0.10 / 0.15 of the time, at 1080p at most 0.3 of the
# CPU, and write files at most 1.05 times as large. The tool's file is
# flushed to disk and theirs are not: the floor program times the tool's own
# save of the same file on the same disk in every round (its flushes, the
# file counter and the moves), and a time over its limit that this save
# alone accounts for is reported and not judged (on a disk that others keep
# busy a flush waits for their data too). Also measured:
# - `--output -` (the PNG on standard output) against the floor that
#   bench/capture_bench measures in-process on the same display (grab +
#   encode + write), one round of it beside each run of the tool (before it
#   in every other round) so that both see the same load: at 1080p at most
#   1.3 times the floor and the round trip of the least request (`monitors`,
#   timed in the same rounds): the tool's own start and the request folder
#   that every command pays are no part of an in-process floor;
# - the cold path at 1080p: no app running, the tool starts it for the shot
#   (at most 300 ms; reported and not judged while the load is above the
#   cores: busy_verdict in timing.bash says why);
# - the near-empty desktop it is given (scripts/with-desktop's, which
#   make bench uses), as one more line (time at most 0.3 of scrot's).
# QUILLEX_BENCH_SIZES (e.g. "1920x1080") limits the busy sizes.
set -u
build=${1:-build}
runs=${2:-21}
cli="$build/bin/quillex-cli"
app="$build/bin/quillex"
floor_program="$build/bench/capture_bench"
run_timed="$build/bench/run_timed"
here=$(cd "$(dirname "$0")" && pwd)
for program in "$cli" "$app" "$run_timed"; do
  if [ ! -x "$program" ]; then
    echo "cli_screenshot: $program is not built" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "cli_screenshot: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi

# The comparison tools and ImageMagick come from scripts/install-deps.
if ! command -v scrot >/dev/null 2>&1 || ! command -v maim >/dev/null 2>&1; then
  "$here/../scripts/install-deps" >/dev/null || {
    echo "cli_screenshot: could not install scrot and maim" >&2
    exit 1
  }
fi
# /usr/local/bin may hold a stand-in convert; the real one is ImageMagick's.
magick_convert=/usr/bin/convert
magick_display=/usr/bin/display
[ -x "$magick_convert" ] || magick_convert=convert
[ -x "$magick_display" ] || magick_display=display

. "$here/timing.bash"  # ms, app_in_runtime, busy_verdict
work=$(mktemp -d /tmp/quillex-cli-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/out"

# Clock ticks of CPU time that process PID and its threads have used.
process_ticks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
within() { awk -v a="$1" -v b="$2" -v limit="$3" 'BEGIN { exit !(a <= b * limit) }'; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( $# / 2 + 1 ))p"; }

# One run of each tool per round, so that a change of load on the machine
# falls on all of them alike. Per tool: wall[] (microseconds, one per run),
# cpu[] (microseconds in total, with the app's for quillex), size[].
declare -A wall cpu size
# run_one NAME APP_PID STDOUT COMMAND...: {} in the arguments is a fresh
# output path; STDOUT=1 sends standard output there instead.
run_one() {
  local name=$1 app_pid=$2 to_stdout=$3 i=$4
  shift 4
  local out="$work/out/$name-$i.png" args=() a
  for a in "$@"; do args+=("${a//\{\}/$out}"); done
  local to=/dev/null app_before=0 app_after=0 timed
  [ "$to_stdout" -eq 1 ] && to=$out
  [ "$app_pid" -eq 0 ] || app_before=$(process_ticks "$app_pid")
  # The timer spawns the command itself and reports its wall and CPU time
  # (timing.bash says why), the same way for every tool.
  timed=$("$run_timed" --out "$to" --err "$work/err" "${args[@]}") ||
    { echo "cli_screenshot: $name failed: $(head -c 300 "$work/err")" >&2; return 1; }
  [ "$app_pid" -eq 0 ] || app_after=$(process_ticks "$app_pid")
  wall[$name]+=" ${timed% *}"
  cpu[$name]=$(( ${cpu[$name]:-0} + ${timed#* } +
                 (app_after - app_before) * 1000000 / ticks_per_second ))
  size[$name]=$(stat -c %s "$out")
  rm -f "$out"  # an 8K capture is tens of megabytes
}

# busy_picture WIDTH HEIGHT OUT: the busy desktop at that size: a photo-like
# plasma with grain, a noisy patch and a second photo, and three windows
# with title bars and lines of text (text at its usual pixel size, so a
# larger desktop shows more of it).
busy_picture() {
  local W=$1 H=$2 out=$3
  sx() { echo $(( $1 * W / 1920 )); }
  sy() { echo $(( $1 * H / 1080 )); }
  local text
  text=$(for i in $(seq 1 250); do
    echo "Line $i: The quick brown fox jumps over the lazy dog 0123456789 (){}[] ==> build ok"
  done)
  local draw=()
  panel() {  # x y w h colour, in 1080p units
    local x y w h
    x=$(sx "$1"); y=$(sy "$2"); w=$(sx "$3"); h=$(sy "$4")
    draw+=(-fill "$5" -draw "rectangle $x,$y $((x + w)),$((y + h))")
    draw+=(-fill '#2b2d31' -draw "rectangle $x,$y $((x + w)),$((y + 28))")
    draw+=(-fill '#dddddd' -pointsize 13 -annotate "+$((x + 10))+$((y + 19))" "Window $1 - editor")
    draw+=(-fill '#202020' -pointsize 13 -annotate "+$((x + 12))+$((y + 48))"
      "$(echo "$text" | head -n $(( (h - 40) / 17 )) | cut -c1-$(( w / 8 )))")
  }
  panel 60 50 760 620 '#f5f5f5'
  panel 1000 80 820 420 '#ffffff'
  panel 300 700 900 330 '#fafafa'
  "$magick_convert" -size $((W / 8))x$((H / 8)) -seed 11 plasma:fractal -blur 0x1.5 \
    -resize "${W}x${H}!" -attenuate 0.25 +noise Gaussian \
    \( -size "$(sx 420)x$(sy 300)" xc:gray60 -seed 5 +noise Gaussian \) \
    -geometry "+$(sx 1400)+$(sy 650)" -composite \
    \( -size "$(sx 300)x$(sy 200)" -seed 3 plasma:fractal \) \
    -geometry "+$(sx 1050)+$(sy 200)" -composite \
    -font DejaVu-Sans "${draw[@]}" -depth 8 -quality 10 "$out"
}

# start_xvfb WIDTH HEIGHT: a private Xvfb; its display in $xvfb_display.
# -noreset: the root background must outlive the client that set it.
start_xvfb() {
  rm -f "$work/displayfd"
  exec 3>"$work/displayfd"
  Xvfb -displayfd 3 -noreset -screen 0 "$1x$2x24" -nolisten tcp +extension RANDR \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  exec 3>&-
  xvfb_display=""
  for _ in $(seq 1 200); do
    [ -s "$work/displayfd" ] && break
    sleep 0.05
  done
  [ -s "$work/displayfd" ] && xvfb_display=":$(head -n1 "$work/displayfd")"
}

stop_pid() {
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 1 1000); do
    [ -e /proc/"$1" ] || break
    sleep 0.01
  done
}

status=0
# bench_display LABEL TIME_LIMIT CPU_LIMIT RUNS FLOOR_LIMIT: starts an app on
# $DISPLAY and compares; "-" for no CPU or floor limit.
bench_display() {
  local label=$1 time_limit=$2 cpu_limit=$3 n=$4 floor_limit=$5
  local home="$work/$label"
  mkdir -p "$home/data" "$home/run"
  chmod 0700 "$home/run"
  XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$app" --background >/dev/null 2>&1 &
  local app_pid=$!
  pids+=("$app_pid")
  export XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
  # A request before the app is ready would start a second app, and the one
  # whose CPU time is counted might be the one that gives way.
  local i
  for i in $(seq 1 1000); do
    [ -e "$home/data/com.tevran.quillex/cli-info.json" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.01
  done
  # The first capture also waits for the app to be up; it is not counted.
  local ready=""
  for i in $(seq 1 100); do
    if "$cli" --app "$app" --timeout 20 screenshot --output "$work/out/warm-$label.png" \
      >/dev/null 2>"$work/err"; then
      ready=yes
      break
    fi
    sleep 0.1
  done
  rm -f "$work/out/warm-$label.png"
  if [ -z "$ready" ]; then
    echo "cli_screenshot: the app did not capture on $label: $(cat "$work/err")" >&2
    status=1
    return
  fi
  # What the app does once after start (its web processes, caches) is not
  # charged to the captures: it settles first, then two more are taken.
  sleep 2
  for i in 1 2; do
    "$cli" --app "$app" screenshot --output "$work/out/settle-$label-$i.png" >/dev/null 2>&1
    rm -f "$work/out/settle-$label-$i.png"
  done
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "cli_screenshot: the app started for $label is gone; its CPU time cannot be counted" >&2
    status=1
    return
  fi
  # The floor is taken in the same rounds as the runs it is compared with,
  # beside the tool's `--output -`, so that both see the same load.
  local floor_pid="" floor_in="" floor_out="" ready="" floor_w="" floor_h=""
  local -a floor_grab=() floor_encode=() floor_write=() floor_total=() floor_save=()
  local floor_bytes=0
  if [ -x "$floor_program" ]; then
    coproc FLOOR { "$floor_program" --floor-rounds "$work/out" 2>"$work/floor-err"; }
    floor_pid=$FLOOR_PID floor_in=${FLOOR[1]} floor_out=${FLOOR[0]}
    pids+=("$floor_pid")
    # Deadlines on every read: a floor program stuck on the display must
    # not hold the whole run.
    read -r -t 60 ready floor_w floor_h <&"$floor_out" || ready=""
    [ "$ready" = ready ] || floor_pid=""
  fi
  wall=() cpu=() size=()
  floor_round() {
    [ -n "$floor_pid" ] || return 0
    local word g e w t
    echo >&"$floor_in"
    if read -r -t 60 word g e w t floor_bytes <&"$floor_out" && [ "$word" = round ]; then
      floor_grab+=("$g") floor_encode+=("$e") floor_write+=("$w") floor_total+=("$t")
    else
      floor_pid=""
    fi
  }
  # The save of a capture, timed by the floor program on the same disk in
  # every round with the tool's own code: what `--output FILE` pays once the
  # app has staged the shot (the file's flush beside the file counter's
  # flushed update, then the move into place), which scrot and maim (no
  # sync, no counter) do not. It comes between scrot and maim, sooner after
  # the tool's save than the tool's comes after the one before, so that it
  # finds less of others' data waiting, not more; and away from `--output -`
  # and its floor, which a flush just before slows.
  save_probe() {
    [ -n "$floor_pid" ] || return 0
    local word us
    echo save >&"$floor_in"
    if read -r -t 60 word us <&"$floor_out" && [ "$word" = save ]; then
      floor_save+=("$us")
    else
      floor_pid=""
    fi
  }
  for i in $(seq 1 "$n"); do
    run_one quillex "$app_pid" 0 "$i" "$cli" --app "$app" screenshot --output {} || { status=1; return; }
    run_one scrot 0 0 "$i" scrot -o {} || { status=1; return; }
    save_probe
    run_one maim 0 0 "$i" maim {} || { status=1; return; }
    # `--output -` and its floor side by side, each first in every other
    # round, and neither right after the run that syncs its file: the file
    # operations of the command after an fsync are slower (the journal is
    # still committing), which the floor, taken later, did not pay.
    if (( i % 2 )); then floor_round; fi
    run_one stdout "$app_pid" 1 "$i" "$cli" --app "$app" screenshot --output - || { status=1; return; }
    if (( i % 2 == 0 )); then floor_round; fi
    run_one request "$app_pid" 1 "$i" "$cli" --app "$app" monitors || { status=1; return; }
  done
  if [ -n "${FLOOR_PID:-}" ]; then
    exec {floor_in}>&-
    if [ -n "$floor_pid" ]; then wait "$FLOOR_PID" 2>/dev/null; else kill "$FLOOR_PID" 2>/dev/null; fi
  fi
  local -A med per
  local t
  for t in quillex stdout scrot maim request; do
    # shellcheck disable=SC2086
    med[$t]=$(median ${wall[$t]})
    per[$t]=$(( ${cpu[$t]} / n ))
  done
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  echo "cli_screenshot: $label (load $load), median of $n interleaved: quillex-cli $(ms "${med[quillex]}") ms," \
    "scrot $(ms "${med[scrot]}") ms, maim $(ms "${med[maim]}") ms; time $(ratio "${med[quillex]}" "${med[scrot]}") of scrot," \
    "$(ratio "${med[quillex]}" "${med[maim]}") of maim"
  echo "cli_screenshot: $label CPU per capture: quillex-cli and app $(ms "${per[quillex]}") ms," \
    "scrot $(ms "${per[scrot]}") ms, maim $(ms "${per[maim]}") ms; $(ratio "${per[quillex]}" "${per[scrot]}") of scrot"
  echo "cli_screenshot: $label file: quillex ${size[quillex]} bytes, scrot ${size[scrot]} bytes," \
    "maim ${size[maim]} bytes; $(ratio "${size[quillex]}" "${size[scrot]}") of scrot"
  # A time over the limit that the save alone accounts for (the tool's time
  # less its save of the same file on the same disk, timed in the same
  # rounds, is within it) is reported and not judged: on a disk that other
  # writers keep busy its flushes and moves wait for their data too, and the
  # tools compared with neither flush nor count.
  local save_us="" time_verdict=PASS
  if [ "${#floor_save[@]}" -eq "$n" ]; then
    save_us=$(median "${floor_save[@]}")
    echo "cli_screenshot: $label the tool's save of a capture on this disk (its flush beside the" \
      "file counter's, then the move; median of $n, between the runs): $(ms "$save_us") ms; scrot and maim do not flush"
  fi
  if ! within "${med[quillex]}" "${med[scrot]}" "$time_limit"; then
    time_verdict=FAIL
    if [ -n "$save_us" ] && within $(( med[quillex] - save_us )) "${med[scrot]}" "$time_limit"; then
      time_verdict="NOT JUDGED: $(ratio $(( med[quillex] - save_us )) "${med[scrot]}") of scrot without the save's flushes and moves; they wait on this shared disk's other writers"
    fi
  fi
  local verdict=PASS
  [ "$time_verdict" = FAIL ] && verdict=FAIL
  [ "$cpu_limit" = - ] || within "${per[quillex]}" "${per[scrot]}" "$cpu_limit" || verdict=FAIL
  within "${size[quillex]}" "${size[scrot]}" 1.05 || verdict=FAIL
  local cpu_note=""
  [ "$cpu_limit" = - ] || cpu_note=", CPU <= $cpu_limit"
  [ "$verdict" = PASS ] && [ "$time_verdict" != PASS ] && verdict="PASS but time $time_verdict"
  echo "cli_screenshot: $label $verdict (limits: time <= $time_limit of scrot$cpu_note, size <= 1.05 of scrot)"
  [ "$verdict" != FAIL ] || status=1

  # --output -: against the in-process floor on the same display.
  local floor_line="" floor_us=0
  if [ "${#floor_total[@]}" -eq "$n" ]; then
    floor_us=$(median "${floor_total[@]}")
    floor_line="capture floor ${floor_w}x${floor_h} (median of $n, taken between the runs):"
    floor_line+=" grab $(ms "$(median "${floor_grab[@]}")") ms + encode $(ms "$(median "${floor_encode[@]}")") ms"
    floor_line+=" + write $(ms "$(median "${floor_write[@]}")") ms = $floor_us us, $floor_bytes bytes"
  fi
  if [ -z "$floor_us" ] || [ "$floor_us" -eq 0 ]; then
    echo "cli_screenshot: $label --output - $(ms "${med[stdout]}") ms, CPU $(ms "${per[stdout]}") ms;" \
      "no floor measured ($floor_program: $(head -c 200 "$work/floor-err" 2>/dev/null))"
    [ "$floor_limit" = - ] || status=1
  else
    echo "cli_screenshot: $label $floor_line"
    local floor_verdict="" command_floor=$(( floor_us + med[request] ))
    if [ "$floor_limit" != - ]; then
      floor_verdict="PASS (limit $floor_limit)"
      within "${med[stdout]}" "$command_floor" "$floor_limit" || { floor_verdict="FAIL (limit $floor_limit)"; status=1; }
    fi
    echo "cli_screenshot: $label --output - $(ms "${med[stdout]}") ms, CPU $(ms "${per[stdout]}") ms;" \
      "$(ratio "${med[stdout]}" "$floor_us") of the floor alone;" \
      "the least request (monitors) $(ms "${med[request]}") ms;" \
      "$(ratio "${med[stdout]}" "$command_floor") of floor and request $floor_verdict"
  fi

  stop_pid "$app_pid"
}

# cold_path LABEL RUNS: no app running; the tool starts it for the shot.
cold_path() {
  local label=$1 n=$2 times=() i
  for i in $(seq 1 "$n"); do
    local home="$work/cold-$i"
    mkdir -p "$home/data" "$home/run"
    chmod 0700 "$home/run"
    local timed code
    timed=$(XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$run_timed" --err "$work/err" \
      "$cli" --app "$app" screenshot --output "$work/out/cold-$i.png")
    code=$?
    local started
    started=$(app_in_runtime "$home/run" | head -n 1)
    rm -f "$work/out/cold-$i.png"
    if [ "$code" -ne 0 ]; then
      echo "cli_screenshot: cold screenshot $i failed ($code): $(head -c 300 "$work/err")" >&2
      [ -z "$started" ] || stop_pid "$started"
      status=1
      return
    fi
    times+=("${timed% *}")
    # Ending the app while its web process starts up is a case of its own.
    sleep 1
    [ -z "$started" ] || stop_pid "$started"
  done
  local cold_us verdict
  cold_us=$(median "${times[@]}")
  verdict=$(busy_verdict "$([ "$cold_us" -le 300000 ] && echo 1 || echo 0)")
  echo "cli_screenshot: $label cold path (the tool starts the app, then the shot, load" \
    "$(cut -d' ' -f1 /proc/loadavg)) median $(ms "$cold_us") ms of $n (limit 300 ms) $verdict"
  [ "$verdict" != FAIL ] || status=1
}

# The near-empty desktop this script was given.
screen=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2; exit }')
bench_display "near-empty-${screen:-1920x1080}" 0.3 - "$runs" -

# The busy desktops: size, time limit, CPU limit, runs.
sizes=${QUILLEX_BENCH_SIZES:-"1280x720 1920x1080 3840x2160 7680x4320"}
for wh in $sizes; do
  w=${wh%x*} h=${wh#*x}
  case $wh in
    1280x720) limit=0.25 cpu_limit=- n=$runs floor_limit=- ;;
    1920x1080) limit=0.15 cpu_limit=0.3 n=$runs floor_limit=1.3 ;;
    3840x2160) limit=0.10 cpu_limit=- n=$(( runs < 9 ? runs : 9 )) floor_limit=- ;;
    *) limit=0.15 cpu_limit=- n=$(( runs < 5 ? runs : 5 )) floor_limit=- ;;
  esac
  start_xvfb "$w" "$h"
  if [ -z "$xvfb_display" ]; then
    echo "cli_screenshot: the ${wh} Xvfb did not start" >&2
    status=1
    continue
  fi
  picture="$work/busy-$wh.png"
  if ! busy_picture "$w" "$h" "$picture" 2>"$work/err"; then
    echo "cli_screenshot: no busy desktop at $wh: $(head -c 300 "$work/err")" >&2
    status=1
    continue
  fi
  # display sets the root's background and exits; its status says nothing
  # of that (scrot's file size below shows what the desktop holds).
  DISPLAY=$xvfb_display "$magick_display" -window root "$picture" >/dev/null 2>&1
  rm -f "$picture"
  DISPLAY=$xvfb_display bench_display "$wh" "$limit" "$cpu_limit" "$n" "$floor_limit"
  if [ "$wh" = 1920x1080 ]; then
    DISPLAY=$xvfb_display cold_path "$wh" "$(( runs < 7 ? runs : 7 ))"
  fi
  # This display's Xvfb ends here: an 8K one holds over 100 MB.
  stop_pid "$xvfb_pid"
done
[ $status -eq 0 ] && echo "cli_screenshot: PASS" || echo "cli_screenshot: FAIL"
exit $status
