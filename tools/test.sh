#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the suite built
# for s390x and run under qemu-user (tools/cross.sh), the suite built for
# 64-bit Windows and run under Wine (tools/cross.sh windows), and a short run of the
# fuzzers (table engine, report writers, name resolver). This is what CI runs.
#
#   tools/test.sh            everything
#   tools/test.sh --quick    the house style, the layers, and the tests labelled
#                            quick (the unit tests of each layer), with only
#                            what they need built: the loop while changing
#                            the code
#
# The builds are the presets of CMakePresets.json (release, asan); the tests'
# labels (quick, slow, terminal, package) are in tests/CMakeLists.txt, and
# `ctest --preset release -L terminal` runs one of them. What the build and
# the tests need is installed by tools/deps.sh, which the whole run calls
# first and the quick loop leaves to the developer (README).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: tools/test.sh [--quick]" >&2; exit 2 ;;
esac
[ "$quick" = 1 ] || tools/deps.sh
jobs=$(nproc)
# ccache, where it is installed, makes a build after a small change a short one.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== house style and layers"
tools/format.sh --check
tools/layers.sh

echo "== build and test"
cmake --preset release "${launcher[@]}" >/dev/null
if [ "$quick" = 1 ]; then
  cmake --build --preset quick -j"$jobs"
  ctest --preset quick -j"$jobs"
  echo "== quick tests passed (tools/test.sh without --quick runs all of them)"
  exit 0
fi
cmake --build --preset release -j"$jobs"
ctest --preset release -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan "${launcher[@]}" >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

echo "== build for s390x and test under emulation (big-endian: the tables' little-endian fields read right)"
# tools/cross.sh installs the cross compiler, qemu-user and the target's
# libraries; where it cannot (not root), the stage says so and is left out.
if [ "$(id -u)" = 0 ] || { command -v s390x-linux-gnu-g++ && command -v qemu-s390x; } >/dev/null; then
  tools/cross.sh s390x
else
  echo "skipped: the s390x cross compiler or qemu-user is missing, and only root installs them (tools/deps.sh --cross s390x)"
  # Under CI nothing the tests use may be missing (tests/support/skips.h).
  [ "${CI:-}" != true ] || exit 1
fi

echo "== build for Windows and test under Wine (the console program, its files and code pages; the same bytes)"
# tools/cross.sh installs mingw-w64 and Wine and builds GoogleTest for the
# target; where it cannot (not root), the stage says so and is left out.
if [ "$(id -u)" = 0 ] || { command -v x86_64-w64-mingw32-g++-posix && { [ -x /usr/lib/wine/wine64 ] || command -v wine64; }; } >/dev/null; then
  tools/cross.sh windows
else
  echo "skipped: mingw-w64 or Wine is missing, and only root installs them (tools/deps.sh --cross windows)"
  [ "${CI:-}" != true ] || exit 1
fi

if [ -x tools/fuzz.sh ]; then
  echo "== fuzz the table engine, the report writers and the name resolver for ${TAV_FUZZ_SECONDS:-60} seconds"
  # A fixed seed: a short run that passed once passes again on the same
  # code; longer runs of tools/fuzz.sh alone draw seeds of their own.
  TAV_WERROR=ON TAV_FUZZ_SEED="${TAV_FUZZ_SEED:-1}" tools/fuzz.sh "${TAV_FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
