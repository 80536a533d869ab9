#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zelmora.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

if [ -x build/bin/zelmora ]; then
    exec build/bin/zelmora "$@"
fi
echo "Built the engine; there is no window to start yet."
