#!/usr/bin/env bash
# cli_screenshot.sh BUILD_DIR [RUNS]: whole-process wall time of
# `quillex-cli screenshot --output FILE` of the whole desktop against a running
# app, side by side with `scrot -o FILE` and `maim FILE` on the same display,
# as the median of RUNS captures each (default 21). Run under
# scripts/with-desktop (make bench does). Fails when the quillex-cli median is
# more than half of scrot's.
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
mkdir -p "$work/data" "$work/run" "$work/out"
chmod 0700 "$work/run"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
"$app" --background >/dev/null 2>&1 &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The first capture also waits for the app to be up; it is not counted.
ready=""
for _ in $(seq 1 100); do
  if "$cli" --app "$app" --timeout 5 screenshot --output "$work/out/warm.png" >/dev/null 2>"$work/err"; then
    ready=yes
    break
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "cli_screenshot: the app did not capture: $(cat "$work/err")" >&2
  exit 1
fi

bench=cli_screenshot
source "$(dirname "$0")/timing.bash"

quillex_us=$(median_us quillex "$cli" --app "$app" screenshot --output {}) || exit 1
scrot_us=$(median_us scrot scrot -o {}) || exit 1
maim_us=$(median_us maim maim {}) || exit 1

echo "cli_screenshot: median of $runs on ${DISPLAY}: quillex-cli $(ms "$quillex_us") ms, scrot $(ms "$scrot_us") ms, maim $(ms "$maim_us") ms"
if [ $(( quillex_us * 2 )) -le "$scrot_us" ]; then
  echo "cli_screenshot: PASS (at most half of scrot)"
  exit 0
fi
echo "cli_screenshot: FAIL (limit: half of scrot, $(ms $(( scrot_us / 2 ))) ms)"
exit 1
