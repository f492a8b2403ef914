#!/usr/bin/env bash
# step_capture.sh BUILD_DIR [RUNS]: a click to its stored step (picture and
# guide.json) against scrot grabbing and writing the same 1920x1080 monitor,
# in the same run; fails unless the step takes at most 1.0 of scrot's time.
set -u
build=${1:-build}
runs=${2:-21}
bench="$build/bench/step_capture_bench"
if [ ! -x "$bench" ]; then
  echo "step_capture: $bench is not built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "step_capture: no DISPLAY; run it under scripts/with-desktop" >&2
  exit 1
fi
# The comparison tool comes from Debian and is installed here only.
if ! command -v scrot >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends scrot >/dev/null || {
    echo "step_capture: could not install scrot" >&2
    exit 1
  }
fi
exec "$bench" "$runs" "$(command -v scrot)"
