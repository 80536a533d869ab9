#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zelmora.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to open the window on: run build/bin/zelmora-cli --help for jobs without a window." >&2
    exit 1
fi
exec build/bin/zelmora "$@"
