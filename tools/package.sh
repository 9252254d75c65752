#!/usr/bin/env bash
# Builds the Debian package without the tests: a Release build in
# build-package/ (-DTAV_TESTS=OFF), then cpack. Prints the package's path.
#   tools/package.sh [extra cmake options, e.g. -DTAV_PACKAGE_MAINTAINER="Name <address>"]
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B build-package "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTAV_TESTS=OFF "$@" >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/tavstat_*.deb
