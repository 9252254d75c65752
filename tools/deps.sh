#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing and the
# machine can install Debian packages. Prints what it could not get; the
# tests that need it then say "skipped" (and fail under CI=true:
# tests/support/skips.h).
#   tools/deps.sh           what the build and every test need
#   tools/deps.sh --build   only what building the programs needs (the demo)
#   tools/deps.sh --cross windows
#                           what building for 64-bit Windows and running its
#                           tests under Wine need: mingw-w64's compiler (the
#                           POSIX threads flavour), Wine, GoogleTest's
#                           sources, zip for the package
#   tools/deps.sh --cross ARCH
#                           what building for ARCH (arm64, armhf, s390x) and
#                           running its tests under emulation need: the
#                           cross compiler, qemu-user, and the target's
#                           libraries as packages of that architecture where
#                           apt can install them beside the machine's own
#                           (tools/cross.sh fetches them into a folder of its
#                           own where it cannot, and always for the
#                           big-endian s390x; it says --no-libraries then)
set -u
if [ "${1:-}" = --cross ] && [ "${2:-}" = windows ]; then
  want=()
  command -v cmake >/dev/null || want+=(cmake)
  command -v ninja >/dev/null || want+=(ninja-build)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || want+=(g++-mingw-w64-x86-64-posix)
  # Debian puts Wine's wine64 in Wine's library folder, not on the PATH.
  [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || want+=(wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || want+=(libgtest-dev)
  command -v zip >/dev/null || want+=(zip)
  command -v tmux >/dev/null || want+=(tmux)
  command -v mandoc >/dev/null || want+=(mandoc)
  [ ${#want[@]} -eq 0 ] && exit 0
  if ! command -v apt-get >/dev/null || [ "$(id -u)" != 0 ]; then
    echo "Missing, and cannot install here: ${want[*]}"
    exit 0
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing: ${want[*]}"
  apt_get() { apt-get -y --no-install-recommends --no-remove -o DPkg::Lock::Timeout=600 "$@"; }
  { apt_get install "${want[@]}" || { apt-get update && apt_get install "${want[@]}"; }; } >/dev/null 2>&1 ||
    echo "Could not install: ${want[*]}"
  exit 0
fi
if [ "${1:-}" = --cross ]; then
  arch=${2:-}
  . "$(dirname "$0")/crossarch.sh"
  cross_arch "$arch" || { echo "usage: tools/deps.sh --cross arm64|armhf|s390x|windows" >&2; exit 2; }
  if ! command -v apt-get >/dev/null || [ "$(id -u)" != 0 ]; then
    command -v "$triplet-g++" >/dev/null && command -v "$qemu" >/dev/null ||
      echo "Missing, and cannot install here: the $arch cross compiler or qemu-user"
    exit 0
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt_get() { apt-get -y --no-install-recommends --no-remove -o DPkg::Lock::Timeout=600 "$@"; }
  want=()
  command -v cmake >/dev/null || want+=(cmake)
  command -v ninja >/dev/null || want+=(ninja-build)
  command -v "$triplet-g++" >/dev/null || want+=("g++-$triplet")
  command -v "$qemu" >/dev/null || want+=(qemu-user)
  command -v dpkg-deb >/dev/null || want+=(dpkg)
  # The tests' own tools run on this machine.
  [ -f /usr/include/gtest/gtest.h ] || want+=(libgtest-dev)
  command -v tmux >/dev/null || want+=(tmux)
  /usr/bin/python3 -c 'import dbfread' 2>/dev/null || want+=(python3-dbfread)
  if [ ${#want[@]} -gt 0 ]; then
    echo "Installing: ${want[*]}"
    { apt_get install "${want[@]}" || { apt-get update && apt_get install "${want[@]}"; }; } >/dev/null 2>&1 ||
      echo "Could not install: ${want[*]}"
  fi
  # The target's packages are known to apt once the architecture is added.
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch" && apt-get update >/dev/null 2>&1
  fi
  # Installed beside the machine's own where apt can: the target's C library
  # must be at the machine's version, so the machine's is brought up to the
  # newest first. Where the architecture's packages are at other versions,
  # apt refuses, and tools/cross.sh takes them into a folder instead.
  if [ "${3:-}" != --no-libraries ] && { [ ! -f "/usr/lib/$triplet/libncursesw.so" ] || [ ! -f "/usr/lib/$triplet/libgtest.a" ] ||
    [ ! -f "/usr/lib/$triplet/libstdc++.so.6" ]; }; then
    { apt_get install --only-upgrade libc6 libc6-dev libstdc++6 libgcc-s1 &&
      apt_get install "libncurses-dev:$arch" "libgtest-dev:$arch" "libstdc++6:$arch"; } >/dev/null 2>&1 ||
      echo "The $arch libraries do not install beside this machine's; tools/cross.sh fetches them"
  fi
  exit 0
fi
want=()
command -v cmake >/dev/null || want+=(cmake)
command -v g++ >/dev/null || want+=(g++)
[ -f /usr/include/ncursesw/curses.h ] || want+=(libncurses-dev)
# Installs the packages in want, where it can; $1 says what goes without
# them.
install_wanted() {
  [ ${#want[@]} -eq 0 ] && return
  if command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
    echo "Installing: ${want[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${want[@]}" >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${want[@]}" >/dev/null 2>&1; } ||
      echo "Could not install: ${want[*]}$1"
  else
    echo "Missing, and cannot install here: ${want[*]}$1"
  fi
}
if [ "${1:-}" = --build ]; then
  install_wanted ""
  exit 0
fi
[ -f /usr/include/gtest/gtest.h ] || want+=(libgtest-dev)
command -v tmux >/dev/null || want+=(tmux)
command -v clang++ >/dev/null || want+=(clang)
command -v clang-format >/dev/null || want+=(clang-format)
command -v ninja >/dev/null || want+=(ninja-build)
/usr/bin/python3 -c 'import dbfread' 2>/dev/null || want+=(python3-dbfread)
command -v chromium >/dev/null || want+=(chromium)
# The manual page, the installation and the Debian package.
command -v mandoc >/dev/null || want+=(mandoc)
command -v man >/dev/null || want+=(man-db)
command -v afmtodit >/dev/null || want+=(groff)
command -v dpkg-shlibdeps >/dev/null || want+=(dpkg-dev)
command -v readelf >/dev/null || want+=(binutils)
command -v lintian >/dev/null || want+=(lintian)
command -v fakeroot >/dev/null || want+=(fakeroot)
command -v file >/dev/null || want+=(file)
command -v gzip >/dev/null || want+=(gzip)
# The bash completion is tested as bash-completion loads it.
[ -f /usr/share/bash-completion/bash_completion ] || want+=(bash-completion)
# The examples of the documents pipe JSON through jq.
command -v jq >/dev/null || want+=(jq)
# The web page, the metrics and the service files: the page printed and
# turned into images, Prometheus's checker, systemd's checker, and node for
# the HTML validator.
command -v pdftoppm >/dev/null || want+=(poppler-utils)
command -v promtool >/dev/null || want+=(prometheus)
command -v systemd-analyze >/dev/null || want+=(systemd)
command -v npm >/dev/null || want+=(nodejs npm)
install_wanted " (the tests that need them are skipped)"
# The HTML validator, at the version tools/package-lock.json pins, into
# tools/node_modules (not committed).
tools=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$tools/node_modules/.bin/html-validate" ]; then
  if command -v npm >/dev/null; then
    (cd "$tools" && npm ci --no-audit --no-fund >/dev/null 2>&1) ||
      echo "Could not install html-validate with npm (the tests that need it are skipped)"
  else
    echo "Missing, and cannot install here: html-validate (the tests that need it are skipped)"
  fi
fi
exit 0
