#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the engine under
# AddressSanitizer and UndefinedBehaviorSanitizer, then under ThreadSanitizer, and a short run of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

for preset in default asan tsan fuzz; do
    echo "=== $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
