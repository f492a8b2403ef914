#!/usr/bin/env bash
# shell_startup.sh BUILD_DIR [RUNS]: start-up time of the desktop app, from
# exec to cli-info.json written, as the median of RUNS whole-process starts
# (default 11), each with a fresh data folder. Run under scripts/with-desktop
# (make bench does). Fails when the median is 300 ms or more.
set -u
build=${1:-build}
runs=${2:-11}
app="$build/bin/quillex"
limit_ms=300
if [ ! -x "$app" ]; then
  echo "shell_startup: $app is not built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "shell_startup: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi

work=$(mktemp -d /tmp/quillex-startup.XXXXXX)
trap 'rm -rf "$work"' EXIT
times=()
for i in $(seq 1 "$runs"); do
  data="$work/data-$i"
  runtime="$work/run-$i"
  mkdir -p "$data" "$runtime"
  chmod 0700 "$runtime"
  info="$data/com.tevran.quillex/cli-info.json"
  start=$(date +%s%N)
  XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" "$app" --background >/dev/null 2>&1 &
  pid=$!
  deadline=$((start + 5000000000))
  while [ ! -e "$info" ]; do
    if [ "$(date +%s%N)" -gt "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "shell_startup: run $i wrote no cli-info.json" >&2
      kill "$pid" 2>/dev/null
      exit 1
    fi
    sleep 0.001
  done
  end=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  times+=($(( (end - start) / 1000 )))
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median_us=${sorted[$(( runs / 2 ))]}
median_ms=$(awk -v us="$median_us" 'BEGIN { printf "%.1f", us / 1000 }')
echo "shell_startup: median ${median_ms} ms over $runs starts (exec to cli-info.json; limit ${limit_ms} ms)"
if [ "$median_us" -lt $((limit_ms * 1000)) ]; then
  echo "shell_startup: PASS"
  exit 0
fi
echo "shell_startup: FAIL"
exit 1
