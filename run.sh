#!/usr/bin/env bash
# Installs what is missing, builds the programs, and starts Zelmora. ./test.sh builds the rest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset default
# The window, the command line and the browser module they load: no tests, no benchmarks.
cmake --build --preset default --target zelmora zelmora-cli zelmora_browser

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to open the window on: run build/bin/zelmora-cli --help for jobs without a window." >&2
    exit 1
fi
exec build/bin/zelmora "$@"
