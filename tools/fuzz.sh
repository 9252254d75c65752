#!/bin/sh
# Builds the fuzzers with clang into build-fuzz/ and runs them one after the
# other: the table engine's for half the time, the report writers' and the
# name resolver's for a quarter each.
#
#   tools/fuzz.sh [seconds] [extra libFuzzer options...]
#
# seconds: how long to fuzz in all, 60 by default. The table fuzzer's seeds
# (the shared sample tables beside the repository when present, their memo
# files joined on, and tests/fuzz/seeds) are copied into build-fuzz/seeds;
# the others take tests/fuzz/report-seeds and tests/fuzz/names-seeds. Each
# corpus (build-fuzz/corpus, corpus-report, corpus-names) grows from run to
# run. A crashing input is written to build-fuzz/artifacts/; keep it as a
# regression test in tests/fuzz/regressions/ (report-seeds/,
# names-regressions/ for the others). One worker: the run uses one core.
# TAV_FUZZ_SEED fixes libFuzzer's seed (the test command's short run uses
# one, so that what it finds is found again on the next run); without it
# each run draws its own.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTAV_FUZZ=ON -DTAV_TESTS=OFF -DTAV_UI=OFF -DTAV_WERROR="${TAV_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target tav_table_fuzzer tav_report_fuzzer tav_names_fuzzer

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

table_seconds=$((seconds / 2))
other_seconds=$(((seconds - table_seconds) / 2))
[ "$table_seconds" -gt 0 ] || table_seconds=1
[ "$other_seconds" -gt 0 ] || other_seconds=1
options="-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$build/artifacts/"
[ -z "${TAV_FUZZ_SEED:-}" ] || options="$options -seed=$TAV_FUZZ_SEED"

echo "== the table engine, $table_seconds seconds"
"$build/tests/fuzz/tav_table_fuzzer" -max_total_time="$table_seconds" -max_len=2048 $options "$@" "$corpus" "$seeds"
for kind in report names; do
  mkdir -p "$build/corpus-$kind"
  echo "== the $kind fuzzer, $other_seconds seconds"
  "$build/tests/fuzz/tav_${kind}_fuzzer" -max_total_time="$other_seconds" -max_len=512 $options "$@" \
    "$build/corpus-$kind" "$root/tests/fuzz/$kind-seeds"
done
