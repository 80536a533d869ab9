#!/usr/bin/env bash
# Builds the Debian package of Zelmora into build-package/: the optimised build the tests
# run, for the prefix /usr and without tests or benchmarks, packed by CPack with its debug
# information stripped. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh >&2
cmake --preset package >&2
cmake --build --preset package >&2
(cd build-package && cpack -G DEB) >&2
ls build-package/zelmora_*.deb
