#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run
# of the fuzzers (table engine, report writers, name resolver). This is what
# CI runs.
#
#   tools/test.sh            everything
#   tools/test.sh --quick    the house style, the layers, the normal build and
#                            the tests labelled quick (the unit tests of each
#                            layer): the loop while changing the code
#
# The tests' labels (quick, slow, terminal, package) are in tests/CMakeLists.txt;
# `ctest --test-dir build -L terminal` runs one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: tools/test.sh [--quick]" >&2; exit 2 ;;
esac
tools/deps.sh
jobs=$(nproc)
# ccache, where it is installed, makes a build after a small change a short one.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== house style and layers"
tools/format.sh --check
tools/layers.sh

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
if [ "$quick" = 1 ]; then
  ctest --test-dir build --output-on-failure -j"$jobs" -L quick
  echo "== quick tests passed (tools/test.sh without --quick runs all of them)"
  exit 0
fi
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x tools/fuzz.sh ]; then
  echo "== fuzz the table engine, the report writers and the name resolver for ${TAV_FUZZ_SECONDS:-60} seconds"
  TAV_WERROR=ON tools/fuzz.sh "${TAV_FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
