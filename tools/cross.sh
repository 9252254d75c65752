#!/usr/bin/env bash
# Builds the program and its tests for another machine with Debian's cross
# compilers, and runs the tests under qemu-user (under Wine for Windows).
#
#   tools/cross.sh ARCH            install what is missing (tools/deps.sh),
#                                  configure build-ARCH/ with
#                                  cmake/toolchains/ARCH.cmake, build, and run
#                                  the tests with ctest under emulation
#   tools/cross.sh ARCH package    the same build, then the Debian package
#                                  tavstat_VERSION_ARCH.deb in build-ARCH/
#                                  (arm64 and armhf), checked by lintian; for
#                                  windows tavstat-VERSION-windows-x64.zip
#   tools/cross.sh ARCH compare    with build-ARCH/ and build/ (this
#                                  machine's) built: writes each sample host
#                                  with both builds' tavstat-mkhost and
#                                  compares the hosts' bytes, the reports in
#                                  every format (timestamps aside) and the
#                                  settings table a first start writes; any
#                                  difference fails (the test run ends with it)
#   tools/cross.sh ARCH exec PROGRAM ARGS...
#                                  runs a program of that build (tavstat,
#                                  tavstat-mkhost, a test program) under
#                                  emulation with the target's libraries:
#                                  environment, standard input and output
#                                  passed through, its exit status returned
#
# ARCH is arm64, armhf, s390x or windows. The target's libraries come from packages of
# that architecture installed beside the machine's own; where apt cannot
# install them so (the architecture's packages are at other versions than the
# machine's), and always for s390x, they are downloaded and unpacked into
# build-ARCH/sysroot, with the target's UTF-8 locale.
# Tests that need a terminal or this machine's package tools are not run
# under emulation, and the script says how many.
#
# windows: 64-bit Windows with mingw-w64, statically linked; GoogleTest is
# built for it from Debian's sources (libgtest-dev), and the programs run
# under Wine (Debian's wine64, in Wine's library folder) with a Wine prefix
# of their own in build-windows/wine, made without a display. Tests of a
# POSIX-only kind are not built for it (tests/CMakeLists.txt says which and
# why), and the script says how many. The tests labelled terminal and
# package run on this machine after those under Wine (tests/windows.cmake):
# the programs' imports, and the configuration screen in Wine's console in
# tmux.
set -euo pipefail
# The whole script is read before it runs (one block), so that changing it
# does not change a run under way.
{
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: tools/cross.sh arm64|armhf|s390x|windows [package | compare | exec PROGRAM ARGS...]" >&2
  exit 2
}
arch=${1:-}
. "$root/tools/crossarch.sh"
cross_arch "$arch" || usage
shift
build=$root/build-$arch

# Wine for the Windows build: its program, and a prefix of the build's own
# that needs no display (WINEDEBUG quiet; no Mono or Gecko asked for).
wine_setup() {
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || true)
  [ -n "$wine" ] || { echo "tools/cross.sh: wine64 is not installed (tools/deps.sh --cross windows)" >&2; exit 127; }
  export WINEPREFIX=${TAV_WINEPREFIX:-$build/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
}
# Makes the prefix once, before anything runs in it at the same time.
wine_prefix() {
  wine_setup
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== a Wine prefix in $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "tools/cross.sh: Wine could not make its prefix" >&2; exit 1; }
  fi
}

if [ "${1:-}" = exec ] && [ "$arch" = windows ]; then
  shift
  [ $# -ge 1 ] || usage
  wine_setup
  program=$1
  shift
  [ -f "$program" ] || [ ! -f "$program.exe" ] || program=$program.exe
  exec "$wine" "$program" "$@"
fi

if [ "${1:-}" = exec ]; then
  shift
  [ $# -ge 1 ] || usage
  sysroot=${TAV_CROSS_SYSROOT:-$build/sysroot}
  # The target's loader and libraries are looked for in the folder first.
  [ -d "$sysroot/usr/lib/$triplet" ] && export QEMU_LD_PREFIX=$sysroot
  # The test support starts the build's programs through the emulator too.
  TAV_TEST_EMULATOR=$(command -v "$qemu") || { echo "tools/cross.sh: $qemu is not installed" >&2; exit 127; }
  export TAV_TEST_EMULATOR
  exec "$TAV_TEST_EMULATOR" "$@"
fi
# The sample hosts: tavstat-mkhost's arguments, one host a line; a windows'
# worth of entries and more in some, both table dialects in each.
samples=(
  ""
  "--seed 7 --areas 3 --dirs 4 --entries 25"
  "--seed 2 --areas 2 --dirs 3 --entries 700"
  "--seed 3 --areas 4 --dirs 2 --entries 0"
  "--seed 11 --areas 1 --dirs 9 --entries 60 --profile SYSOP"
  "--seed 18446744073709551615 --areas 6 --dirs 5 --entries 130"
)
formats=(text csv json html openmetrics)

# Runs tavstat of the build in $1 (its exec prefix in the rest of the words
# of $2) on a sample host written by that build's tavstat-mkhost with the
# arguments $3 into $4, and keeps the host, the reports and the settings
# table in $5.
sample_outputs() {
  local build=$1 run=$2 args=$3 host=$4 out=$5 exe=
  [ -f "$build/app/tavstat.exe" ] && exe=.exe
  rm -rf "$host"
  mkdir -p "$out"
  # shellcheck disable=SC2086
  $run "$build/tools/tavstat-mkhost$exe" "$host" $args >/dev/null
  (cd "$host" && find . -type f | sort | while read -r f; do echo "$f"; cat "$f"; done) >"$out/host"
  if [ -n "$exe" ]; then
    # Windows finds the program's folder through the program file itself.
    cp "$build/app/tavstat.exe" "$host/tavstat"
  else
    ln -s "$build/app/tavstat" "$host/tavstat"
  fi
  local profile=MAIN format
  [[ $args == *--profile* ]] && profile=${args##*--profile }
  for format in "${formats[@]}"; do
    # shellcheck disable=SC2086
    $run "$host/tavstat" "/P:$profile" /F /D /N:1/1/2020 /B "--format=$format" >"$out/$format" 2>&1 ||
      echo "status $?" >>"$out/$format"
  done
  # The host's tables as --list shows them.
  $run "$host/tavstat" --list >"$out/list" 2>&1 || echo "status $?" >>"$out/list"
  # OpenMetrics samples end in the time of the run.
  sed -i -E 's/ [0-9]{10,}$/ TIME/' "$out/openmetrics"
  if [ -n "$exe" ]; then
    # The text report's lines end in CR LF on Windows, every one of them;
    # otherwise its bytes are those of POSIX.
    if grep -qv $'\r$' "$out/text"; then
      echo "DIFFERENT on windows: a line of the text report of '$args' does not end in CR LF" >"$out/text"
    else
      sed -i 's/\r$//' "$out/text"
    fi
  fi
  # The settings table as the first start wrote it, its date of last change
  # aside.
  cp "$host/CTL/_GSET.DBF" "$out/settings"
  printf '\0\0\0' | dd of="$out/settings" bs=1 seek=1 conv=notrunc status=none
}

compare() {
  echo "== the same bytes on $arch as on this machine"
  local native=$root/build
  if [ ! -x "$native/app/tavstat" ] || [ ! -x "$native/tools/tavstat-mkhost" ]; then
    cmake -S "$root" -B "$native" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
    cmake --build "$native" -j"$(nproc)" --target tavstat tavstat-mkhost >/dev/null
  fi
  local work failed=0 i
  work=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
  for i in "${!samples[@]}"; do
    # The same path for both, as the settings table holds it.
    sample_outputs "$native" "" "${samples[$i]}" "$work/host" "$work/native/$i"
    sample_outputs "$build" "$root/tools/cross.sh $arch exec" "${samples[$i]}" "$work/host" "$work/$arch/$i"
    for what in host "${formats[@]}" list settings; do
      if ! cmp -s "$work/native/$i/$what" "$work/$arch/$i/$what"; then
        echo "DIFFERENT on $arch: $what of the sample host '${samples[$i]}'"
        diff <(od -c "$work/native/$i/$what") <(od -c "$work/$arch/$i/$what") | head -20 || true
        failed=1
      fi
    done
  done
  [ "$failed" = 0 ] || { echo "== $arch gives other bytes than this machine"; return 1; }
  echo "== ${#samples[@]} sample hosts, their reports in ${#formats[@]} formats, --list and their settings tables: the same bytes on $arch"
}

action='test'
case "${1:-}" in
  "") ;;
  package | compare) action=$1 ;;
  *) usage ;;
esac

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ "$action" = compare ]; then
  [ "$arch" != windows ] || wine_prefix
  compare
  exit
fi

started=$SECONDS
if [ "$arch" = windows ]; then
  "$root/tools/deps.sh" --cross windows
  command -v "$triplet-g++-posix" >/dev/null || { echo "tools/cross.sh: $triplet-g++-posix is not installed" >&2; exit 1; }
  wine_prefix
  # GoogleTest for the target, from Debian's sources.
  gtest=$build/googletest
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "== GoogleTest for windows in $gtest"
    cmake -S /usr/src/googletest -B "$gtest/build" "${generator[@]}" --toolchain "$root/cmake/toolchains/windows.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest/install" \
      "${launcher[@]}" >/dev/null
    cmake --build "$gtest/build" -j"$(nproc)" >/dev/null
    cmake --install "$gtest/build" >/dev/null
  fi
  echo "== configure and build for windows in build-windows"
  cmake -S "$root" -B "$build" "${generator[@]}" --toolchain "$root/cmake/toolchains/windows.cmake" \
    -DCMAKE_PREFIX_PATH="$gtest/install" -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON -DTAV_UI=ON \
    -DTAV_TESTS=ON -DTAV_BENCH=OFF -DTAV_FUZZ=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"$(nproc)"
  if [ "$action" = package ]; then
    "$root/tools/winpackage.sh" "$build"
    echo "== windows package ($((SECONDS - started)) s)"
    exit 0
  fi
  echo "== the tests for windows under Wine"
  excluded='^(terminal|package)$'
  here=$(ctest --test-dir "$build" -N -L "$excluded" | sed -n 's/^Total Tests: //p')
  differs=()
  [ -f "$build/tests/windows-differs.txt" ] && mapfile -t differs <"$build/tests/windows-differs.txt"
  left=$(IFS='|'; echo "${differs[*]}")
  # Wine now and then fails to start one of many processes started at once
  # (the test then ends at once with no output at all): the tests that failed
  # run once more, alone and one at a time, and must pass then.
  if ! ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE "$excluded" ${left:+-E "^($left)\$"}; then
    echo "== windows: the tests that failed, once more, one at a time"
    ctest --test-dir "$build" --output-on-failure --rerun-failed
  fi
  # Those that run on this machine, one at a time: the programs' imports
  # (objdump) and the configuration screen in Wine's console in tmux.
  echo "== windows: the tests on this machine (${here:-0}, labelled terminal or package): imports and the console screen"
  ctest --test-dir "$build" --output-on-failure -L "$excluded"
  # What they skipped, and why (under CI=true a skip not allowed there
  # fails instead).
  if grep -q '^skipped: ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null; then
    echo "== windows: skipped on this machine:"
    grep -h '^skipped: ' "$build/Testing/Temporary/LastTest.log" | sort -u | sed 's/^/   /'
  fi
  [ ${#differs[@]} -eq 0 ] || echo "== windows: ${#differs[@]} tests not run, as they differ there for reasons of their own: ${differs[*]}"
  if [ -f "$build/tests/posix-only.txt" ]; then
    echo "== windows: $(wc -l <"$build/tests/posix-only.txt") test sources need POSIX and are not built for Windows:"
    sed 's/^/   /' "$build/tests/posix-only.txt"
  fi
  compare
  echo "== windows tests passed ($((SECONDS - started)) s)"
  exit 0
fi
# A big-endian target's libraries always go into a folder of their own: the
# machine's locale files are in its own byte order and do not load there, so
# the target's (C.utf8, from libc-bin) come with them, and the emulator looks
# for every absolute path in the folder first.
own_folder=0
[ "$arch" = s390x ] && own_folder=1
if [ "$own_folder" = 1 ] || [ -f "$build/sysroot/.complete" ]; then
  "$root/tools/deps.sh" --cross "$arch" --no-libraries
else
  "$root/tools/deps.sh" --cross "$arch"
fi

# The target's libraries in a folder of their own, where they are not
# installed beside the machine's.
sysroot=
if [ "$own_folder" = 1 ] || [ ! -f "/usr/lib/$triplet/libncursesw.so" ] || [ ! -f "/usr/lib/$triplet/libgtest.a" ] ||
  [ ! -f "/usr/lib/$triplet/libstdc++.so.6" ]; then
  if [ "$action" = package ]; then
    echo "tools/cross.sh: the $arch package needs the $arch libraries installed beside this machine's (dpkg-shlibdeps reads them there)" >&2
    exit 1
  fi
  sysroot=$build/sysroot
  packages=(libc6 libc-bin libgcc-s1 libstdc++6 libtinfo6 libncursesw6 libncurses6 libncurses-dev libgtest-dev)
  if [ "$(cat "$sysroot/.complete" 2>/dev/null)" != "${packages[*]}" ]; then
    echo "== the $arch libraries into $sysroot"
    rm -rf "$sysroot"
    mkdir -p "$sysroot/debs"
    (cd "$sysroot/debs" && apt-get download "${packages[@]/%/:$arch}" >/dev/null)
    for deb in "$sysroot"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
    echo "${packages[*]}" >"$sysroot/.complete"
  fi
fi

echo "== configure and build for $arch in build-$arch"
cmake -S "$root" -B "$build" "${generator[@]}" --toolchain "$root/cmake/toolchains/$arch.cmake" \
  -DTAV_CROSS_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DTAV_WERROR=ON -DTAV_UI=ON \
  -DTAV_TESTS=ON -DTAV_BENCH=OFF -DTAV_FUZZ=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ "$action" = package ]; then
  echo "== the $arch Debian package"
  # dpkg-shlibdeps reads the target's libraries with the target's objdump.
  (cd "$build" && DEB_HOST_ARCH=$arch cpack -G DEB >/dev/null)
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  deb=$build/tavstat_${version}_$arch.deb
  [ -f "$deb" ] || { echo "tools/cross.sh: no $deb was made" >&2; exit 1; }
  dpkg-deb --field "$deb" Package Version Architecture Depends
  if command -v lintian >/dev/null; then
    # Neither an error nor a warning, pedantic tags included.
    lint=$(lintian --pedantic "$deb" 2>&1) || { echo "$lint"; exit 1; }
    echo "$lint"
    if grep -qE '^[EWP]: ' <<<"$lint"; then exit 1; fi
    echo "lintian --pedantic: clean"
  else
    echo "lintian is not installed: the package is not checked"
  fi
  echo "== $deb ($((SECONDS - started)) s)"
  exit 0
fi

echo "== the tests for $arch under $qemu"
# A terminal (tmux runs the program itself) and the package tools of this
# machine do not work with a program of another machine.
excluded='^(terminal|package)$'
skipped=$(ctest --test-dir "$build" -N -L "$excluded" | sed -n 's/^Total Tests: //p')
# qemu-user does not give a program the fault of a page its mapped file lost
# (the emulator itself dies of it), and takes descriptors of its own, so a
# descriptor limit or a device made for the test measures the emulator, not
# the program: those tests run on this machine only.
emulated=(Engine.ATableCutShortUnderAMappedWindowFailsItsReadNotTheProcess
  Engine.ATableCutShortWhileReadFailsItsReads
  OutputFile.ReplacesAReportAndNothingElse
  OutputFile.ATableTheMachineCannotOpenFailsTheRun)
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE "$excluded" -E "^($(IFS='|'; echo "${emulated[*]}"))\$"
echo "== $arch: ${skipped:-0} tests labelled terminal or package not run under emulation"
echo "== $arch: ${#emulated[@]} tests that measure the emulator, not the program, run on this machine only: ${emulated[*]}"
compare
echo "== $arch tests passed ($((SECONDS - started)) s)"
exit
}
