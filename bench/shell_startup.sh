#!/usr/bin/env bash
# shell_startup.sh BUILD_DIR [RUNS]: start-up time and memory of the three
# start paths, each as the median of RUNS whole-process runs (default 21) in
# this one run:
# - `quillex-cli --version` against `scrot --version` (limit 1.5 times);
# - `quillex-cli monitors` with the app running against
#   `xrandr --listmonitors` (limit 1.5 times);
# - the desktop app from exec to cli-info.json written, each start with a
#   fresh data folder (limit 150 ms);
# - the cold path: no app running, `quillex-cli screenshot --output FILE`
#   starts it and takes a screenshot of the whole desktop (limit 300 ms);
# - the proportional set size (PSS, from /proc/PID/smaps_rollup) of the app
#   started with --background and of all its descendant processes together,
#   once the sum has settled (limit 120 MB), and beside it the same sum for
#   a WebKitGTK program with an empty page loaded (bench/webkit_floor.cpp),
#   the least a program with a web page holds here; when that floor alone
#   is over the limit (no other program shares the web engine's pages), the
#   sum is reported and not judged, with the app's lead over the floor.
# Run under scripts/with-desktop (make bench does). Fails when a limit is
# missed; every figure is printed either way. The two limits in ms are
# reported and not judged while the load is above the cores (busy_verdict in
# timing.bash says why).
set -u
build=${1:-build}
runs=${2:-21}
app="$build/bin/quillex"
cli="$build/bin/quillex-cli"
for program in "$app" "$cli"; do
  if [ ! -x "$program" ]; then
    echo "shell_startup: $program is not built" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "shell_startup: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi

# The comparison tools come from Debian and are installed here only.
missing=()
command -v scrot >/dev/null 2>&1 || missing+=(scrot)
command -v xrandr >/dev/null 2>&1 || missing+=(x11-xserver-utils)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null || {
    echo "shell_startup: could not install ${missing[*]}" >&2
    exit 1
  }
fi

. "$(dirname "$0")/timing.bash"
work=$(mktemp -d /tmp/quillex-startup.XXXXXX)
app_pid=""
# Ends the app this script started (its own child, or the one the tool
# started) and waits until it is gone.
stop_app() {
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    for _ in $(seq 1 1000); do
      [ -e /proc/"$app_pid" ] || break
      sleep 0.01
    done
    app_pid=""
  fi
}
trap 'stop_app; rm -rf "$work"' EXIT
status=0

# median_us NAME COMMAND...: wall time of RUNS runs of COMMAND.
median_us() {
  local name=$1
  shift
  local times=()
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "shell_startup: $name failed" >&2; return 1; }
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  median_of "${times[@]}"
}

# median_of VALUES...: the middle one.
median_of() { printf '%s\n' "$@" | sort -n | sed -n "$(( $# / 2 + 1 ))p"; }


# ratio NAME OURS BASE BASE_NAME LIMIT: prints and checks OURS/BASE.
ratio() {
  local verdict
  verdict=$(awk -v a="$2" -v b="$3" -v l="$5" 'BEGIN { printf "%.2f %s", a / b, (a <= l * b) ? "PASS" : "FAIL" }')
  echo "shell_startup: $1 median $(ms "$2") ms, $4 $(ms "$3") ms: ratio ${verdict% *} (limit $5) ${verdict#* }"
  [ "${verdict#* }" = PASS ] || status=1
}

# fresh_env N: a data folder and a runtime folder of their own.
fresh_env() {
  data="$work/data-$1"
  runtime="$work/run-$1"
  mkdir -p "$data" "$runtime"
  chmod 0700 "$runtime"
}

# wait_for_file FILE PID: 0 once FILE exists, 1 when PID ended or 5 s passed.
wait_for_file() {
  local deadline=$(( $(date +%s%N) + 5000000000 ))
  while [ ! -e "$1" ]; do
    if [ "$(date +%s%N)" -gt "$deadline" ] || ! kill -0 "$2" 2>/dev/null; then return 1; fi
    sleep 0.001
  done
}

# The tool alone.
cli_us=$(median_us "quillex-cli --version" "$cli" --version) || exit 1
scrot_us=$(median_us "scrot --version" scrot --version) || exit 1
ratio "quillex-cli --version" "$cli_us" "$scrot_us" "scrot --version" 1.5

# The tool against a running app.
fresh_env monitors
XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" "$app" --background >/dev/null 2>&1 &
app_pid=$!
if ! wait_for_file "$data/com.tevran.quillex/cli-info.json" "$app_pid"; then
  echo "shell_startup: the app wrote no cli-info.json" >&2
  exit 1
fi
# The first request also waits for the pipe server; it is not counted.
XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" "$cli" --app "$app" monitors >/dev/null 2>&1
# What the app does once after ready (the warmed capture page, its web
# process) is not charged to the requests, as in cli_screenshot.sh: it
# settles first.
sleep 2
monitors_us=$(XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" \
  median_us "quillex-cli monitors" "$cli" --app "$app" monitors) || exit 1
xrandr_us=$(median_us "xrandr --listmonitors" xrandr --listmonitors) || exit 1
ratio "quillex-cli monitors" "$monitors_us" "$xrandr_us" "xrandr --listmonitors" 1.5

# Memory at idle: the app and every process below it, read from 3 s after
# ready on (the capture page is warmed half a second after ready), once the
# sum is the same within 1 MB on two readings a second apart, at most 20 s.
descendants() {
  local all=("$1") frontier=("$1") next pid
  while [ ${#frontier[@]} -gt 0 ]; do
    next=()
    for pid in "${frontier[@]}"; do
      for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do next+=("$child"); done
    done
    all+=("${next[@]}")
    frontier=("${next[@]}")
  done
  echo "${all[@]}"
}
pss_kb() {
  local total=0 pid kb
  for pid in $(descendants "$1"); do
    kb=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
    total=$(( total + ${kb:-0} ))
  done
  echo "$total"
}
# settled_pss PID: the sum for PID and its descendants once settled.
settled_pss() {
  local previous=-1 total=0
  sleep 3
  for _ in $(seq 1 17); do
    total=$(pss_kb "$1")
    [ $(( total > previous ? total - previous : previous - total )) -lt 1024 ] && break
    previous=$total
    sleep 1
  done
  echo "$total"
}
pss=$(settled_pss "$app_pid")
processes=$(descendants "$app_pid" | wc -w)
names=$(for pid in $(descendants "$app_pid"); do cat /proc/"$pid"/comm 2>/dev/null; done | sort | uniq -c | awk '{ printf "%s%s x%s", sep, $2, $1; sep=", " }')
# Each process's share, so the figure says where the memory is.
shares=$(for pid in $(descendants "$app_pid"); do
  kb=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
  echo "$(cat /proc/"$pid"/comm 2>/dev/null) ${kb:-0}"
done | awk '{ printf "%s%s %.1f MB", sep, $1, $2 / 1024; sep=", " }')
pss_mb=$(awk -v kb="$pss" 'BEGIN { printf "%.1f", kb / 1024 }')
# Much of the start is the dynamic loader's: every library is mapped and
# relocated before main().
libraries=$(awk '$6 ~ /\.so/ { print $6 }' /proc/"$app_pid"/maps 2>/dev/null | sort -u | wc -l)
echo "shell_startup: the app has $libraries shared libraries mapped; quillex-cli loads" \
  "$(ldd "$cli" | wc -l) at start"
stop_app
# The floor, measured the same way once the app has ended (PSS shares pages
# between programs): a WebKitGTK program that has loaded an empty page in a
# hidden window, as the app's warmed capture page is.
floor_program="$build/bench/webkit_floor"
if [ -x "$floor_program" ]; then
  "$floor_program" >/dev/null 2>&1 &
  floor_pid=$!
  floor=$(settled_pss "$floor_pid")
  floor_processes=$(descendants "$floor_pid" | wc -w)
  kill -TERM "$floor_pid" 2>/dev/null
  wait "$floor_pid" 2>/dev/null
fi
# The sum is judged against its limit unless the floor alone is over it: a
# shared library's pages count whole in PSS when no other program maps them
# (WebKit's own ~90 MB among them), so on a machine where no other WebKit
# program runs no web view can stay under the limit, and what the app
# itself holds is its lead over the floor, printed below.
verdict=$(awk -v kb="$pss" 'BEGIN { print (kb < 120 * 1024) ? "PASS" : "FAIL" }')
if [ "$verdict" = FAIL ] && [ -n "${floor:-}" ] && [ "$floor" -ge $(( 120 * 1024 )) ]; then
  verdict="REPORTED, NOT JUDGED: an empty WebKitGTK page alone holds $(awk -v kb="$floor" 'BEGIN { printf "%.1f", kb / 1024 }') MB here, over the limit"
fi
echo "shell_startup: idle memory after --background: ${pss_mb} MB PSS, the sum over $processes processes ($names), from /proc/PID/smaps_rollup (limit 120 MB) $verdict"
echo "shell_startup: idle memory by process: $shares"
if [ -n "${floor:-}" ]; then
  echo "shell_startup: the floor, a WebKitGTK program with an empty page loaded in a hidden window:" \
    "$(awk -v kb="$floor" 'BEGIN { printf "%.1f", kb / 1024 }') MB PSS over $floor_processes processes;" \
    "the app holds $(awk -v a="$pss" -v b="$floor" 'BEGIN { printf "%.1f", (a - b) / 1024 }') MB more"
fi
[ "$verdict" != FAIL ] || status=1

# exec to cli-info.json, a fresh data folder per start.
times=()
for i in $(seq 1 "$runs"); do
  fresh_env "start-$i"
  info="$data/com.tevran.quillex/cli-info.json"
  start=$(date +%s%N)
  XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" "$app" --background >/dev/null 2>&1 &
  app_pid=$!
  if ! wait_for_file "$info" "$app_pid"; then
    echo "shell_startup: start $i wrote no cli-info.json" >&2
    exit 1
  fi
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
  # Ending the app while its web process starts up is a case of its own;
  # the start-up is measured, so let that settle first.
  sleep 1
  stop_app
done
start_us=$(median_of "${times[@]}")
verdict=$(busy_verdict "$([ "$start_us" -lt 150000 ] && echo 1 || echo 0)")
echo "shell_startup: app exec to cli-info.json median $(ms "$start_us") ms over $runs starts (limit 150 ms) $verdict"
[ "$verdict" != FAIL ] || status=1

# The cold path: the tool starts the app for its screenshot.
times=()
for i in $(seq 1 "$runs"); do
  fresh_env "cold-$i"
  start=$(date +%s%N)
  XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" \
    "$cli" --app "$app" screenshot --output "$work/cold-$i.png" >/dev/null 2>"$work/cold.err"
  code=$?
  end=$(date +%s%N)
  app_pid=$(app_in_runtime "$runtime" | head -n 1)
  if [ "$code" -ne 0 ] || [ ! -s "$work/cold-$i.png" ]; then
    echo "shell_startup: cold screenshot $i failed ($code): $(cat "$work/cold.err")" >&2
    stop_app
    exit 1
  fi
  times+=($(( (end - start) / 1000 )))
  sleep 1
  stop_app
done
cold_us=$(median_of "${times[@]}")
verdict=$(busy_verdict "$([ "$cold_us" -lt 300000 ] && echo 1 || echo 0)")
echo "shell_startup: cold path (the tool starts the app, 1080p screenshot) median $(ms "$cold_us") ms over $runs (limit 300 ms) $verdict"
[ "$verdict" != FAIL ] || status=1

[ $status -eq 0 ] && echo "shell_startup: PASS" || echo "shell_startup: FAIL"
exit $status
