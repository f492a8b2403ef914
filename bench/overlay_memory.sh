#!/usr/bin/env bash
# overlay_memory.sh BUILD_DIR: the app process after 100 screenshots taken
# through the capture overlay against after 10 (see app_memory.sh).
exec "$(dirname "$0")/app_memory.sh" "${1:-build}" - overlay
