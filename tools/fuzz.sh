#!/bin/sh
# Builds the table fuzzer with clang into build-fuzz/ and runs it.
#
#   tools/fuzz.sh [seconds] [extra libFuzzer options...]
#
# seconds: how long to fuzz, 60 by default. The seeds (the shared sample
# tables beside the repository when present, their memo files joined on, and
# tests/fuzz/seeds) are copied into build-fuzz/corpus, which grows from run to
# run. A crashing input is written to build-fuzz/artifacts/; keep it as a
# regression test in tests/fuzz/regressions/. One worker: the run uses one core.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTAV_FUZZ=ON -DTAV_TESTS=OFF -DTAV_UI=OFF -DTAV_WERROR="${TAV_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target tav_table_fuzzer

corpus="$build/corpus"
seeds="$build/seeds"
mkdir -p "$corpus" "$seeds" "$build/artifacts"
rm -f "$seeds"/*
cp "$root"/tests/fuzz/seeds/* "$seeds"/
cp "$root"/tests/fuzz/regressions/* "$seeds"/ 2>/dev/null || true
shared="$root/../shared/dbf-corpus"
if [ -d "$shared" ]; then
  for table in "$shared"/*.dbf "$shared"/*.DBF; do
    [ -f "$table" ] || continue
    name=$(basename "$table")
    cp "$table" "$seeds/$name"
    # A table with its memo file: the table, the mark, the extension byte
    # (odd: DBT, even: FPT), the memo.
    for memo in "${table%.*}".dbt "${table%.*}".DBT "${table%.*}".fpt "${table%.*}".FPT; do
      [ -f "$memo" ] || continue
      case "$memo" in *.dbt|*.DBT) pick=1 ;; *) pick=0 ;; esac
      { cat "$table"; printf '\032<<MEMO>>%s' "$pick"; cat "$memo"; } >"$seeds/$name+memo"
    done
  done
fi

exec "$build/tests/fuzz/tav_table_fuzzer" -max_total_time="$seconds" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" "$corpus" "$seeds"
