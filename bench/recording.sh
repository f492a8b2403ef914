#!/usr/bin/env bash
# recording.sh BUILD_DIR: a 10 s recording of the whole 1920x1080 desktop at
# 30 fps while the desktop changes (the root window's colour every 50 ms),
# through `quillex-cli record start` and `record stop` against a running app.
# Fails unless the file holds at least 295 frames, the first frame reaches the
# file (its first MP4 fragment) within 1.5 s of `record start`, `record stop`
# returns the saved file within 2 s, and the app's own CPU time (FFmpeg's not
# counted) stays under 5 % of the recording's length. The baseline for the
# first fragment is FFmpeg alone, run with the very arguments the app gave it:
# the medians of three starts each, and their ratio. The frame count and the
# two times are reported and not judged while the load is above the cores
# (busy_verdict in timing.bash says why).
set -u
build=${1:-build}
cli="$build/bin/quillex-cli"
app="$build/bin/quillex"
bench=recording
for program in "$cli" "$app"; do
  if [ ! -x "$program" ]; then
    echo "$bench: $program is not built" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "$bench: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi
for tool in ffprobe xsetroot; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quillex-recording-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
process_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

mkdir -p "$work/data" "$work/run" "$work/home"
chmod 0700 "$work/run"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
"$app" --background >/dev/null 2>&1 &
pids+=("$!")
ready=""
for _ in $(seq 1 100); do
  if "$cli" --app "$app" --timeout 5 record status >/dev/null 2>"$work/err"; then
    ready=yes
    break
  fi
  sleep 0.1
done
[ -n "$ready" ] || { echo "$bench: the app did not answer: $(cat "$work/err")" >&2; exit 1; }
sleep 2  # the app's own start-up work is not charged to the recording
# The app that serves this run's folders (a started app may hand over to a
# process of its own): the one whose environment names our runtime folder.
app_pid=""
app_exe=$(readlink -f "$app")
for proc in /proc/[0-9]*; do
  [ "$(readlink "$proc/exe" 2>/dev/null)" = "$app_exe" ] || continue
  tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$work/run" || continue
  app_pid=${proc#/proc/}
done
[ -n "$app_pid" ] || { echo "$bench: the app's process was not found" >&2; exit 1; }

( colours=(red green blue yellow white black)
  i=0
  while :; do
    xsetroot -solid "${colours[$(( i % 6 ))]}" 2>/dev/null
    i=$(( i + 1 ))
    sleep 0.05
  done ) &
pids+=("$!")

recordings="$XDG_DATA_HOME/com.tevran.quillex/recordings"
cpu_before=$(process_ticks "$app_pid")
start=$(now_ms)
"$cli" --app "$app" --json record start >"$work/start.json" 2>"$work/err" ||
  { echo "$bench: record start failed: $(cat "$work/err")" >&2; exit 1; }
# first_fragment START FILE_GLOB: ms from START until a file holds its first
# MP4 fragment (nothing when none came within 10 s).
first_fragment() {
  while [ $(( $(now_ms) - $1 )) -lt 10000 ]; do
    # shellcheck disable=SC2086
    if grep -lqa moof $2 2>/dev/null; then
      echo $(( $(now_ms) - $1 ))
      return
    fi
    sleep 0.01
  done
}
# The app's FFmpeg: the child of the app that runs ffmpeg, its arguments one a line.
ffmpeg_arguments() {
  local child
  for child in $(cat /proc/"$app_pid"/task/*/children 2>/dev/null); do
    case "$(readlink /proc/"$child"/exe 2>/dev/null)" in
      */ffmpeg) tr '\0' '\n' <"/proc/$child/cmdline"; return ;;
    esac
  done
}
first=$(first_fragment "$start" "$recordings/*-segment-0.mp4")
ffmpeg_arguments >"$work/ffmpeg-args"
while [ $(( $(now_ms) - start )) -lt 10000 ]; do sleep 0.05; done
stop_began=$(now_ms)
"$cli" --app "$app" --json record stop >"$work/stop.json" 2>"$work/err" ||
  { echo "$bench: record stop failed: $(cat "$work/err")" >&2; exit 1; }
stop_ms=$(( $(now_ms) - stop_began ))
length_ms=$(( stop_began - start ))
cpu_ms=$(( ($(process_ticks "$app_pid") - cpu_before) * 1000 / ticks_per_second ))
file=$(sed -n 's/.*"path":"\([^"]*\)".*/\1/p' "$work/stop.json")
[ -f "$file" ] || { echo "$bench: no saved file: $(cat "$work/stop.json")" >&2; exit 1; }
frames=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames -of csv=p=0 "$file")
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file")

# Two more starts through the app and three of FFmpeg alone, taken in turn.
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
app_firsts=("${first:-10000}")
alone_firsts=()
if [ -s "$work/ffmpeg-args" ] && ! grep -qx f32le "$work/ffmpeg-args"; then
  mapfile -t alone_args < <(sed '$d' "$work/ffmpeg-args")
  for round in 1 2 3; do
    rm -f "$work/alone.mp4"
    began=$(now_ms)
    "${alone_args[@]}" "$work/alone.mp4" </dev/null >/dev/null 2>&1 &
    alone_pid=$!
    alone_firsts+=("$(first_fragment "$began" "$work/alone.mp4")")
    kill -INT "$alone_pid" 2>/dev/null
    wait "$alone_pid" 2>/dev/null
    [ "$round" -eq 3 ] && break
    # A segment of the last take still there would be found at once.
    for _ in $(seq 1 500); do
      compgen -G "$recordings/*-segment-0.mp4" >/dev/null || break
      sleep 0.01
    done
    if compgen -G "$recordings/*-segment-0.mp4" >/dev/null; then
      echo "$bench: the last take's segment is still in $recordings" >&2
      exit 1
    fi
    began=$(now_ms)
    "$cli" --app "$app" --json record start >/dev/null 2>"$work/err" ||
      { echo "$bench: record start failed: $(cat "$work/err")" >&2; exit 1; }
    app_firsts+=("$(first_fragment "$began" "$recordings/*-segment-0.mp4")")
    "$cli" --app "$app" --json record stop >/dev/null 2>"$work/err" ||
      { echo "$bench: record stop failed: $(cat "$work/err")" >&2; exit 1; }
  done
fi
if [ "${#alone_firsts[@]}" -eq 3 ]; then
  app_median=$(median3 "${app_firsts[@]}")
  alone_median=$(median3 "${alone_firsts[@]}")
  echo "$bench: first fragment, medians of 3: through the app ${app_median} ms," \
    "FFmpeg alone with the same arguments ${alone_median} ms," \
    "ratio $(awk -v a="$app_median" -v b="$alone_median" 'BEGIN { printf "%.2f", a / b }')"
else
  echo "$bench: no FFmpeg-alone baseline (the app's FFmpeg was not found or reads audio pipes)"
fi

echo "$bench: ${size} ${frames} frames in ${length_ms} ms; first fragment after ${first:-never} ms;" \
  "stop to saved file ${stop_ms} ms; app CPU ${cpu_ms} ms" \
  "($(awk -v c="$cpu_ms" -v l="$length_ms" 'BEGIN { printf "%.1f", 100 * c / l }') %)"
. "$(dirname "$0")/timing.bash"  # busy_verdict
status=0
# judge WHAT PASSED: a row of its own time or rate (busy_verdict).
judge() {
  local verdict
  verdict=$(busy_verdict "$2")
  echo "$bench: $1: $verdict"
  [ "$verdict" != FAIL ] || status=1
}
judge "at least 295 frames" "$([ "${frames:-0}" -ge 295 ] && echo 1 || echo 0)"
judge "first frame within 1.5 s" "$([ -n "$first" ] && [ "$first" -le 1500 ] && echo 1 || echo 0)"
judge "stop within 2 s" "$([ "$stop_ms" -le 2000 ] && echo 1 || echo 0)"
[ $(( cpu_ms * 20 )) -lt "$length_ms" ] || { echo "$bench: app CPU above 5 %" >&2; status=1; }
exit $status
