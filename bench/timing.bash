# Sourced by the script benchmarks (not run by itself; run-all runs *.sh).
#
# median_us NAME COMMAND...: runs COMMAND $runs times, with {} in its
# arguments replaced by a fresh output path under $work/out, and prints the
# median wall time in microseconds. A failing run ends it with the command's
# standard error, prefixed by $bench.
#
# With $run_timed set (the build's bench/run_timed), that timer spawns the
# command and times it: timed from here, every run would also carry this
# shell's fork and the start of a whole `date` process after the command
# ends (a millisecond or more), which weighs on a command of a few
# milliseconds and not on a slow one.
median_us() {
  local name=$1
  shift
  local times=()
  for i in $(seq 1 "$runs"); do
    local out="$work/out/$name-$i.png"
    local args=()
    for a in "$@"; do args+=("${a//\{\}/$out}"); done
    if [ -n "${run_timed:-}" ]; then
      local timed
      timed=$("$run_timed" --err "$work/err" "${args[@]}") || {
        echo "$bench: $name failed: $(cat "$work/err")" >&2
        return 1
      }
      times+=("${timed% *}")
      continue
    fi
    local start end
    start=$(date +%s%N)
    "${args[@]}" >/dev/null 2>"$work/err" || {
      echo "$bench: $name failed: $(cat "$work/err")" >&2
      return 1
    }
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( runs / 2 + 1 ))p"
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

# app_with_env NAME=VALUE: the pids of the quillex apps whose environment
# holds NAME=VALUE, such as the data or runtime folder a tool gave the app it
# started: never another user's or another run's app.
app_with_env() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cat "$p"/comm 2>/dev/null)" = quillex ] || continue
    { tr '\0' '\n' <"$p"/environ; } 2>/dev/null | grep -qxF "$1" && basename "$p"
  done
}

# app_in_runtime RUNTIME: the pid of the quillex app that runs with
# XDG_RUNTIME_DIR=RUNTIME (the one a tool started for a private desktop).
app_in_runtime() { app_with_env "XDG_RUNTIME_DIR=$1"; }

# paired_medians OURS PEER [EXTENSION]: the names of two arrays holding
# commands ({} as in median_us, a fresh output path ending in .EXTENSION,
# default pdf), run $runs times as interleaved pairs through $run_timed, so
# both meet the same load; prints "OURS_WALL OURS_CPU PEER_WALL PEER_CPU
# WALL_RATIO CPU_RATIO": medians in microseconds, and the medians of the
# pairs' ratios in thousandths.
paired_medians() {
  local -n ours_cmd=$1 peer_cmd=$2
  local ext=${3:-pdf}
  local ow=() oc=() pw=() pc=() rw=() rc=()
  local i a timed
  for i in $(seq 1 "$runs"); do
    local args_o=() args_p=()
    for a in "${ours_cmd[@]}"; do args_o+=("${a//\{\}/$work/out/ours-$i.$ext}"); done
    for a in "${peer_cmd[@]}"; do args_p+=("${a//\{\}/$work/out/peer-$i.$ext}"); done
    timed=$("$run_timed" --err "$work/err" "${args_o[@]}") || {
      echo "$bench: ${ours_cmd[0]} failed: $(cat "$work/err")" >&2
      return 1
    }
    ow+=("${timed% *}")
    oc+=("${timed#* }")
    timed=$("$run_timed" --err "$work/err" "${args_p[@]}") || {
      echo "$bench: ${peer_cmd[0]} failed: $(cat "$work/err")" >&2
      return 1
    }
    pw+=("${timed% *}")
    pc+=("${timed#* }")
    rw+=($(( ow[-1] * 1000 / (pw[-1] > 0 ? pw[-1] : 1) )))
    rc+=($(( oc[-1] * 1000 / (pc[-1] > 0 ? pc[-1] : 1) )))
    rm -f "$work/out/ours-$i.$ext" "$work/out/peer-$i.$ext"
  done
  local m=$(( runs / 2 + 1 ))
  local list
  for list in ow oc pw pc rw rc; do
    local -n values=$list
    printf '%s\n' "${values[@]}" | sort -n | sed -n "${m}p"
  done | paste -sd' '
}

# The load the figures were taken under: the 1-minute load average and the
# number of cores.
load_note() { echo "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"; }

# busy_verdict PASSED: the verdict of a row whose limit is a time or rate
# of its own, with no other side timed in the same run: PASS or FAIL as
# PASSED (1 or 0) says; but a limit missed while more threads wait to run
# than the machine has cores (the 1-minute load average) is reported and
# not judged, with a note saying so: such a figure then measures the
# machine's load, not the program. A ratio against a side timed in the same
# run needs no such note.
busy_verdict() {
  local load cores
  load=$(cut -d' ' -f1 /proc/loadavg)
  cores=$(nproc)
  if [ "$1" -eq 1 ]; then
    echo PASS
  elif awk -v l="$load" -v n="$cores" 'BEGIN { exit !(l > n) }'; then
    echo "NOT JUDGED (load $load on $cores cores: a figure of its own, with no other side timed in this run, shows the load)"
  else
    echo FAIL
  fi
}

# need_ocrmypdf: installs Debian's ocrmypdf, the comparison tool of the
# searchable-PDF benchmarks (installed here only), or fails saying so.
need_ocrmypdf() {
  command -v ocrmypdf >/dev/null 2>&1 && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends ocrmypdf >/dev/null || {
    echo "$bench: could not install ocrmypdf" >&2
    return 1
  }
}

# need_built FILE... / need_tools TOOL...: fails, naming the first, unless
# every build output is there / every tool is on the path.
need_built() {
  local f
  for f in "$@"; do
    [ -x "$f" ] || { echo "$bench: $f is not built" >&2; return 1; }
  done
}
need_tools() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null ||
      { echo "$bench: $t is missing (scripts/install-deps installs it)" >&2; return 1; }
  done
}
