#!/usr/bin/env bash
# cli_screenshot.sh BUILD_DIR [RUNS]: `quillex-cli screenshot --output FILE`
# of the whole desktop against a running app, side by side with
# `scrot -o FILE` and `maim FILE` on the same display, RUNS captures each
# (default 21): the median whole-process wall time, the CPU time per capture
# (for quillex the tool's and the app's together) and the file size. Runs on
# the display it is given (1920x1080 under scripts/with-desktop, which make
# bench uses) and again on a 1280x720 Xvfb of its own. Fails unless, against
# scrot in the same run, quillex-cli takes at most 0.3 of the time at
# 1920x1080 and 0.5 at 1280x720, at most 0.5 of the CPU time, and writes files
# at most 1.05 times as large.
set -u
build=${1:-build}
runs=${2:-21}
cli="$build/bin/quillex-cli"
app="$build/bin/quillex"
for program in "$cli" "$app"; do
  if [ ! -x "$program" ]; then
    echo "cli_screenshot: $program is not built" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "cli_screenshot: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi

# The comparison tools come from Debian and are installed here only.
missing=()
command -v scrot >/dev/null 2>&1 || missing+=(scrot)
command -v maim >/dev/null 2>&1 || missing+=(maim)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null || {
    echo "cli_screenshot: could not install ${missing[*]}" >&2
    exit 1
  }
fi

work=$(mktemp -d /tmp/quillex-cli-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Clock ticks of CPU time that process PID and its threads have used.
process_ticks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)
# CPU milliseconds of this shell's finished children so far. `times` runs in
# this shell itself: a command substitution would be a fresh process with
# no children yet.
children_cpu_ms() {
  times >"$work/times"
  sed -n 2p "$work/times" | awk '{
    total = 0
    for (i = 1; i <= 2; ++i) {
      split($i, part, "m"); sub("s", "", part[2]); total += part[1] * 60 + part[2]
    }
    printf "%d", total * 1000
  }' >"$work/cpu"
}

# measure NAME APP_PID COMMAND...: runs the command RUNS times, with {} in its
# arguments replaced by a fresh output path, and prints the median wall time
# in microseconds, the CPU microseconds per run (with APP_PID's, unless it is
# 0) and the size of the last file.
measure() {
  local name=$1 app_pid=$2
  shift 2
  local times=() out="" i
  local cpu_before app_before=0
  children_cpu_ms
  cpu_before=$(cat "$work/cpu")
  [ "$app_pid" -eq 0 ] || app_before=$(process_ticks "$app_pid")
  for i in $(seq 1 "$runs"); do
    out="$work/out/$name-$i.png"
    local args=() a
    for a in "$@"; do args+=("${a//\{\}/$out}"); done
    local start end
    start=$(date +%s%N)
    "${args[@]}" >/dev/null 2>&1 || { echo "cli_screenshot: $name failed" >&2; return 1; }
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  local cpu_after app_after=0
  children_cpu_ms
  cpu_after=$(cat "$work/cpu")
  [ "$app_pid" -eq 0 ] || app_after=$(process_ticks "$app_pid")
  local median cpu_us
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( runs / 2 + 1 ))p")
  cpu_us=$(( ( (cpu_after - cpu_before) * 1000 +
               (app_after - app_before) * 1000000 / ticks_per_second ) / runs ))
  echo "$median $cpu_us $(stat -c %s "$out")"
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
within() { awk -v a="$1" -v b="$2" -v limit="$3" 'BEGIN { exit !(a <= b * limit) }'; }

status=0
# bench_display LABEL TIME_LIMIT: starts an app on $DISPLAY and compares.
bench_display() {
  local label=$1 time_limit=$2
  local home="$work/$label"
  mkdir -p "$home/data" "$home/run" "$work/out"
  chmod 0700 "$home/run"
  XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$app" --background >/dev/null 2>&1 &
  local app_pid=$!
  pids+=("$app_pid")
  export XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
  # A request before the app is ready would start a second app, and the one
  # whose CPU time is counted might be the one that gives way.
  for i in $(seq 1 1000); do
    [ -e "$home/data/com.tevran.quillex/cli-info.json" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.01
  done
  # The first capture also waits for the app to be up; it is not counted.
  local ready="" i
  for i in $(seq 1 100); do
    if "$cli" --app "$app" --timeout 5 screenshot --output "$work/out/warm-$label.png" \
      >/dev/null 2>"$work/err"; then
      ready=yes
      break
    fi
    sleep 0.1
  done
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
  done
  local q s m
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "cli_screenshot: the app started for $label is gone; its CPU time cannot be counted" >&2
    status=1
    return
  fi
  q=($(measure "quillex-$label" "$app_pid" "$cli" --app "$app" screenshot --output {})) || { status=1; return; }
  s=($(measure "scrot-$label" 0 scrot -o {})) || { status=1; return; }
  m=($(measure "maim-$label" 0 maim {})) || { status=1; return; }
  # Where the time goes: the tool's own start and end, without a request.
  local started=() t0 t1
  for i in $(seq 1 "$runs"); do
    t0=$(date +%s%N)
    "$cli" --version >/dev/null 2>&1
    t1=$(date +%s%N)
    started+=($(( (t1 - t0) / 1000 )))
  done
  local start_us
  start_us=$(printf '%s\n' "${started[@]}" | sort -n | sed -n "$(( runs / 2 + 1 ))p")
  echo "cli_screenshot: $label, of which the tool's start-up (quillex-cli --version)" \
    "$(ms "$start_us") ms; the request, capture, encoding and file hand-over the rest"
  echo "cli_screenshot: $label, median of $runs: quillex-cli $(ms "${q[0]}") ms," \
    "scrot $(ms "${s[0]}") ms, maim $(ms "${m[0]}") ms; time $(ratio "${q[0]}" "${s[0]}") of scrot"
  echo "cli_screenshot: $label CPU per capture: quillex-cli and app $(ms "${q[1]}") ms," \
    "scrot $(ms "${s[1]}") ms, maim $(ms "${m[1]}") ms; $(ratio "${q[1]}" "${s[1]}") of scrot"
  echo "cli_screenshot: $label file: quillex ${q[2]} bytes, scrot ${s[2]} bytes," \
    "maim ${m[2]} bytes; $(ratio "${q[2]}" "${s[2]}") of scrot"
  local verdict=PASS
  within "${q[0]}" "${s[0]}" "$time_limit" || verdict=FAIL
  if [ "$label" = 1920x1080 ]; then within "${q[1]}" "${s[1]}" 0.5 || verdict=FAIL; fi
  within "${q[2]}" "${s[2]}" 1.05 || verdict=FAIL
  local cpu_note=""
  [ "$label" = 1920x1080 ] && cpu_note=", CPU <= 0.5"
  echo "cli_screenshot: $label $verdict (limits: time <= $time_limit$cpu_note, size <= 1.05 of scrot)"
  [ "$verdict" = PASS ] || status=1
}

screen=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2; exit }')
bench_display "${screen:-1920x1080}" 0.3

# A second desktop at 1280x720.
if command -v Xvfb >/dev/null 2>&1; then
  exec 3>"$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp +extension RANDR >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$work/displayfd" ] && break
    sleep 0.05
  done
  if [ -s "$work/displayfd" ]; then
    DISPLAY=":$(head -n1 "$work/displayfd")" bench_display 1280x720 0.5
  else
    echo "cli_screenshot: the 1280x720 Xvfb did not start" >&2
    status=1
  fi
fi
exit $status
