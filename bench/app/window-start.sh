#!/usr/bin/env bash
# Time from process start to the main window's first paint, with an empty settings folder: the
# median of several runs. Uses Xvfb when it is installed, else the offscreen platform.
#
# Usage: bench/app/window-start.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-11}

cmake --preset default > /dev/null
cmake --build --preset default --target window_start_bench > /dev/null
bench=$PWD/build/bin/window_start_bench

measure() {
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        shown=$("$bench" 2> /dev/null)
        echo $(((shown - start) / 1000))
    done | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f ms (median of %d; fastest %.1f, slowest %.1f)\n", v[int((NR + 1) / 2)] / 1000, NR, v[1] / 1000, v[NR] / 1000 }'
}

if command -v xvfb-run > /dev/null; then
    echo -n "Xvfb:      "
    xvfb-run -a bash -c "$(declare -f measure); bench=$bench runs=$runs measure"
fi
echo -n "offscreen: "
QT_QPA_PLATFORM=offscreen measure
QT_QPA_PLATFORM=offscreen "$bench" 2>&1 > /dev/null | grep "browser module"
