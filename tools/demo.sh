#!/usr/bin/env bash
# Builds the program, makes a sample host beside it and prints its report:
# every area and directory with the Files, DLs, New Files and KBytes columns.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --build >&2
# A build of its own without the tests, so the demo needs no test library.
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DTAV_TESTS=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target tavstat tavstat-mkhost >/dev/null
demo=build-demo/demo
rm -rf "$demo"
build-demo/tools/tavstat-mkhost "$demo" --seed 7 --areas 3 --dirs 4 --entries 25
# The program works from its own directory: the host's tables and its
# settings table (created on the first start) lie beside it.
ln -s ../app/tavstat "$demo/tavstat"
"$demo/tavstat" /P:MAIN /F /D /N:1/1/2020 /B
