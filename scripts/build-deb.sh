#!/usr/bin/env bash
# Builds the Debian package of Zelmora into build-package/: an optimised build for the prefix
# /usr, without tests or benchmarks, packed by CPack. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset package
cmake --build --preset package
(cd build-package && cpack -G DEB) >&2
ls build-package/zelmora_*.deb
