#!/usr/bin/env bash
# editor_memory.sh BUILD_DIR: the app after 4 times opening and closing the
# image editor against the fresh app (see app_memory.sh).
exec "$(dirname "$0")/app_memory.sh" "${1:-build}" - editor
