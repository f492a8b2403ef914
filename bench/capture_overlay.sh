#!/usr/bin/env bash
# capture_overlay.sh BUILD_DIR [RUNS]: how soon the first capture overlay of
# a fresh app opens: the app starts with --background and a fresh data
# folder, and once it is ready and has settled (2 s, the time a user takes
# at least), the region shortcut (PrintScreen) is pressed through XTest;
# the time runs from the key press to the capture window being mapped.
# Median of RUNS starts (default 21), against the time `xdotool` takes to
# press a key and find a window that is already mapped (the measuring
# cost, shown as the baseline). Run under scripts/with-desktop (make bench
# does). Fails when the median is 300 ms or more (reported and not judged
# while the load is above the cores: busy_verdict in timing.bash says why).
set -u
build=${1:-build}
runs=${2:-21}
app="$build/bin/quillex"
limit_ms=300
if [ ! -x "$app" ]; then
  echo "capture_overlay: $app is not built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "capture_overlay: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi
# The key presser comes from Debian through scripts/install-deps.
if ! command -v xdotool >/dev/null 2>&1; then
  echo "capture_overlay: xdotool is missing; run scripts/install-deps" >&2
  exit 1
fi

work=$(mktemp -d /tmp/quillex-overlay.XXXXXX)
app_pid=""
stop_app() {
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
  fi
}
trap 'stop_app; rm -rf "$work"' EXIT

title='^quillex - Screen capture$'
overlay_shown() { xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; }

times=()
baseline=()
for i in $(seq 1 "$runs"); do
  data="$work/data-$i"
  runtime="$work/run-$i"
  mkdir -p "$data" "$runtime"
  chmod 0700 "$runtime"
  XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" "$app" --background >/dev/null 2>"$work/err" &
  app_pid=$!
  deadline=$(( $(date +%s%N) + 10000000000 ))
  while [ ! -e "$data/com.tevran.quillex/cli-info.json" ]; do
    if [ "$(date +%s%N)" -gt "$deadline" ] || ! kill -0 "$app_pid" 2>/dev/null; then
      echo "capture_overlay: start $i wrote no cli-info.json: $(cat "$work/err")" >&2
      exit 1
    fi
    sleep 0.005
  done
  sleep 2
  start=$(date +%s%N)
  xdotool key Print
  deadline=$(( start + 5000000000 ))
  until overlay_shown; do
    if [ "$(date +%s%N)" -gt "$deadline" ]; then
      echo "capture_overlay: start $i: no overlay within 5 s of the shortcut" >&2
      exit 1
    fi
  done
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
  # The same press and search once the window is up: the measuring cost.
  start=$(date +%s%N)
  xdotool key shift
  overlay_shown
  end=$(date +%s%N)
  baseline+=($(( (end - start) / 1000 )))
  xdotool key Escape
  stop_app
done

median_of() { printf '%s\n' "$@" | sort -n | sed -n "$(( $# / 2 + 1 ))p"; }
median_us=$(median_of "${times[@]}")
base_us=$(median_of "${baseline[@]}")
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
echo "capture_overlay: first overlay after start median $(ms "$median_us") ms from the shortcut to the mapped window over $runs starts; key press and window search alone $(ms "$base_us") ms; ratio $(awk -v a="$median_us" -v b="$base_us" 'BEGIN { printf "%.1f", a / b }') (limit ${limit_ms} ms)"
. "$(dirname "$0")/timing.bash"  # busy_verdict
verdict=$(busy_verdict "$([ "$median_us" -lt $((limit_ms * 1000)) ] && echo 1 || echo 0)")
echo "capture_overlay: $verdict"
[ "$verdict" != FAIL ]
