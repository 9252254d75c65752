#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# run of the table fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)

echo "== house style and layers"
tools/format.sh --check
tools/layers.sh

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -x tools/fuzz.sh ]; then
  echo "== fuzz the table engine for ${TAV_FUZZ_SECONDS:-60} seconds"
  TAV_WERROR=ON tools/fuzz.sh "${TAV_FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
