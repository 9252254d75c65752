#!/usr/bin/env bash
# Whole-program benchmark of the report run, and the micro-benchmarks.
#
#   bench/run.sh            (see bench/README.md)
#
# Builds the Release program, the sample host generator and the
# micro-benchmarks in build-bench/, makes the sample hosts below
# build-bench/hosts/ (kept for the next run), and prints:
#   - the wall time of a report over each host against `cat` of the same
#     table files, runs alternating, median of the ratios: 200,000 entries,
#     5,000,000 entries in 5,000 tables, and one table of 3,000,000 entries;
#   - each report format against the text report over the large table, the
#     host of 200,000 entries and the host of 100,000 directory tables;
#   - hosts of 100,000 directory tables in ten bucket directories and of
#     32,000 in one, table files named in lower case against the same hosts
#     named in upper case;
#   - a directory of 150,000 names of which the areas name 2,000, named in
#     mixed case (upper-case name, lower-case extension) against upper case;
#   - the peak resident memory of every report;
#   - the start-up cost: a whole report run over a tiny host, median of many;
#   - the micro-benchmarks of the per-record path.
# Environment: TAV_BENCH_RUNS (ratios per host, default 7), TAV_BENCH_STARTS
# (runs over the tiny host, default 51), TAV_BENCH_BUILD (build directory).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TAV_BENCH_BUILD:-build-bench}
runs=${TAV_BENCH_RUNS:-7}
starts=${TAV_BENCH_STARTS:-51}
switches=(/P:MAIN /F /D /N:1/1/2025 /B)

# What it needs beside the build: /usr/bin/time and Google Benchmark.
want=()
[ -x /usr/bin/time ] || want+=(time)
[ -f /usr/include/benchmark/benchmark.h ] || want+=(libbenchmark-dev)
if [ ${#want[@]} -gt 0 ] && command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${want[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y "${want[@]}" >/dev/null 2>&1; }
fi
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian package 'time')" >&2; exit 1; }
[ -f /usr/include/benchmark/benchmark.h ] ||
  { echo "bench: Google Benchmark is missing (Debian package 'libbenchmark-dev')" >&2; exit 1; }

echo "== build (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAV_TESTS=OFF -DTAV_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavstat tavstat-mkhost tav_record_bench >/dev/null
program=$(realpath "$build/app/tavstat")
mkhost=$build/tools/tavstat-mkhost
hosts=$(realpath -m "$build/hosts")
mkdir -p "$hosts"

# A host per size, made once and kept; the program runs through a link in
# the host directory (it works from its own directory and creates its
# settings table there on the first start, which is done here, untimed).
makeHost() {  # name areas dirs entries
  local dir=$hosts/$1 stamp="$2 $3 $4"
  if [ ! -f "$dir/.made" ] || [ "$(cat "$dir/.made")" != "$stamp" ]; then
    rm -rf "$dir"
    "$mkhost" "$dir" --areas "$2" --dirs "$3" --entries "$4" --summary >/dev/null
    echo "$stamp" >"$dir/.made"
    made=1
  fi
  ln -sfn "$program" "$dir/tavstat"
  (cd "$dir" && find . -iname '*.dbf' -print0 >"$hosts/$1.files")
  (cd "$dir" && ./tavstat "${switches[@]}" >/dev/null)
}

now() { echo "${EPOCHREALTIME/[.,]/}"; }  # microseconds
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

catFiles() { (cd "$hosts/$1" && xargs -0 cat <"$hosts/$1.files" >/dev/null); }
report() { (cd "$hosts/$1" && ./tavstat "${switches[@]}" >/dev/null); }

peakKiB() {  # host, then the report's switches after the usual ones
  local name=$1
  shift
  (cd "$hosts/$name" && /usr/bin/time -v ./tavstat "${switches[@]}" "$@" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
}

measure() {  # name entries
  local name=$1 entries=$2 i t0 t1 t2 ratios=() cats=() reps=()
  catFiles "$name"; report "$name"; catFiles "$name"; report "$name"  # warm the page cache
  for ((i = 0; i < runs; ++i)); do
    t0=$(now); catFiles "$name"; t1=$(now); report "$name"; t2=$(now)
    cats+=($((t1 - t0))); reps+=($((t2 - t1)))
    ratios+=("$(awk -v r=$((t2 - t1)) -v c=$((t1 - t0)) 'BEGIN { printf "%.3f", r / c }')")
  done
  local cat_us rep_us ratio rss bytes
  cat_us=$(printf '%s\n' "${cats[@]}" | median)
  rep_us=$(printf '%s\n' "${reps[@]}" | median)
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  rss=$(peakKiB "$name")
  bytes=$(cd "$hosts/$name" && xargs -0 cat <"$hosts/$name.files" | wc -c)
  printf '%-10s %9d entries %6.1f MB tables: report %8.1f ms  cat %8.1f ms  ratio %s (runs: %s)  %6.1f ns/entry  peak RSS %d KiB\n' \
    "$name" "$entries" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v u="$rep_us" 'BEGIN { print u / 1000 }')" "$(awk -v u="$cat_us" 'BEGIN { print u / 1000 }')" \
    "$ratio" "${ratios[*]}" "$(awk -v u="$rep_us" -v n="$entries" 'BEGIN { print u * 1000 / n }')" "$rss"
}

# Two runs alternating, the second against the first: median of the ratios
# of $pairs runs each ($runs unless set). Each is "host|extra switches".
versus() {  # label first second
  local label=$1 i t0 t1 t2 ratios=() as=() bs=() pairs=${pairs:-$runs}
  local -a a=(${2#*|}) b=(${3#*|})
  local ha=${2%%|*} hb=${3%%|*}
  (cd "$hosts/$ha" && ./tavstat "${switches[@]}" "${a[@]}" >/dev/null)
  (cd "$hosts/$hb" && ./tavstat "${switches[@]}" "${b[@]}" >/dev/null)
  for ((i = 0; i < pairs; ++i)); do
    t0=$(now); (cd "$hosts/$ha" && ./tavstat "${switches[@]}" "${a[@]}" >/dev/null)
    t1=$(now); (cd "$hosts/$hb" && ./tavstat "${switches[@]}" "${b[@]}" >/dev/null); t2=$(now)
    as+=($((t1 - t0))); bs+=($((t2 - t1)))
    ratios+=("$(awk -v b=$((t2 - t1)) -v a=$((t1 - t0)) 'BEGIN { printf "%.3f", b / a }')")
  done
  printf '%-24s %8.1f ms against %8.1f ms  ratio %s (runs: %s)  peak RSS %d KiB\n' "$label" \
    "$(printf '%s\n' "${bs[@]}" | median | awk '{ print $1 / 1000 }')" \
    "$(printf '%s\n' "${as[@]}" | median | awk '{ print $1 / 1000 }')" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}" "$(peakKiB "$hb" "${b[@]}")"
}

echo "== machine"
echo "nproc $(nproc); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "disk: $(df -h --output=source,fstype,size "$hosts" | tail -1)"

echo "== hosts"
made=0
makeHost tiny 1 1 10
makeHost small 20 10 1000
makeHost large 100 50 1000
makeHost single 1 1 3000000
# Many small directory tables, named in upper or lower case (written by
# bench/nameshost.py: the generator spreads tables over every bucket).
makeNamesHost() {  # name tables buckets case [listed]
  local dir=$hosts/$1 stamp="$2 $3 $4 ${5:-}"
  if [ ! -f "$dir/.made" ] || [ "$(cat "$dir/.made")" != "$stamp" ]; then
    rm -rf "$dir"
    python3 bench/nameshost.py "$dir" "$2" "$3" "$4" ${5:+"$5"}
    echo "$stamp" >"$dir/.made"
    made=1
  fi
  ln -sfn "$program" "$dir/tavstat"
  (cd "$dir" && find . -iname '*.dbf' -print0 >"$hosts/$1.files")
  (cd "$dir" && ./tavstat "${switches[@]}" >/dev/null)
}
makeNamesHost ten-upper 100000 10 upper
makeNamesHost ten-lower 100000 10 lower
makeNamesHost one-upper 32000 1 upper
makeNamesHost one-lower 32000 1 lower
# One directory of 150,000 names, 2,000 of them looked up.
makeNamesHost big-upper 150000 1 upper 2000
makeNamesHost big-mixed 150000 1 mixed 2000
# The program trusts what it learnt of a directory only once the directory
# has been left alone for a few seconds (a change within the file system's
# time step could go unseen otherwise); a host made just now is given that
# time, as a real host has it, and its writes are flushed.
if [ "$made" = 1 ]; then sync; sleep 4; fi

echo "== report against cat of the same tables (median of $runs ratios, runs alternating)"
measure small 200000
measure large 5000000
measure single 3000000
measure ten-lower 500000
measure one-lower 160000

echo "== report formats against the text report, one table of 3,000,000 entries (median of $runs ratios)"
for format in csv json html openmetrics; do versus "$format" "single|" "single|--format=$format"; done
# A report of 5 ms scatters by a tenth from run to run: seven times the runs.
echo "== report formats against the text report, 200,000 entries in 200 tables (median of $((7 * runs)) ratios)"
for format in csv json html openmetrics; do pairs=$((7 * runs)) versus "$format" "small|" "small|--format=$format"; done
echo "== report formats against the text report, 100,000 directory tables of five entries (median of $runs ratios)"
for format in csv json html openmetrics; do versus "$format" "ten-upper|" "ten-upper|--format=$format"; done

echo "== table files named in lower case against upper case (median of $runs ratios)"
versus "100,000 in ten buckets" "ten-upper|" "ten-lower|"
versus "32,000 in one bucket" "one-upper|" "one-lower|"
echo "== 2,000 look-ups among 150,000 names in one bucket, mixed case against upper case (median of $runs ratios)"
versus "150,000 names, mixed" "big-upper|" "big-mixed|"

echo "== start-up: whole report run over a tiny host (1 area, 1 directory, 10 entries), median of $starts"
report tiny
times=()
for ((i = 0; i < starts; ++i)); do t0=$(now); report tiny; t1=$(now); times+=($((t1 - t0))); done
echo "tiny: $(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }') ms per run (with the fork of a subshell)"
# The same harness around a program that does nothing, for comparison.
times=()
for ((i = 0; i < starts; ++i)); do t0=$(now); (cd "$hosts/tiny" && /bin/true); t1=$(now); times+=($((t1 - t0))); done
echo "/bin/true in the same harness: $(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.2f", $1 / 1000 }') ms"

echo "== micro-benchmarks"
status=0
micro=$("$build/bench/tav_record_bench" --benchmark_min_time=0.2 2>&1) || status=$?
sed -n '/^-----/,$p' <<<"$micro"
# A benchmark that measured nothing is a failure of the run, not a figure.
if [ "$status" -ne 0 ] || grep -q 'ERROR OCCURRED' <<<"$micro"; then
  echo "bench: a micro-benchmark failed (see above)" >&2
  exit 1
fi
