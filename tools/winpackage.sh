#!/usr/bin/env bash
# Makes the Windows package from a built build-windows/ (tools/cross.sh
# windows package calls it): tavstat-VERSION-windows-x64.zip with the two
# programs (stripped), README, LICENSE, the manual pages as text and the
# example of a scheduled task. Fails when a program imports a DLL that is
# not Windows' own: the programs are linked statically and need nothing
# installed beside them.
#   tools/winpackage.sh BUILD-DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/winpackage.sh BUILD-DIR}" && pwd)
triplet=x86_64-w64-mingw32
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=tavstat-$version-windows-x64
stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage"
# The DLLs that come with every Windows.
system_dlls='^(kernel32|user32|advapi32|shell32|msvcrt|ws2_32|ole32|bcrypt|ntdll)\.dll$'
for program in app/tavstat tools/tavstat-mkhost; do
  exe=$build/$program.exe
  "$triplet-strip" -o "$stage/$(basename "$exe")" "$exe"
  imports=$("$triplet-objdump" -p "$stage/$(basename "$exe")" | sed -n 's/^\tDLL Name: //p')
  [ -n "$imports" ] || { echo "tools/winpackage.sh: no imports read from $exe" >&2; exit 1; }
  while read -r dll; do
    if ! tr '[:upper:]' '[:lower:]' <<<"$dll" | grep -qE "$system_dlls"; then
      echo "tools/winpackage.sh: $(basename "$exe") imports $dll, which is not Windows' own" >&2
      exit 1
    fi
  done <<<"$imports"
  echo "$(basename "$exe") imports only Windows' own DLLs: $(tr '\n' ' ' <<<"$imports")"
done
# Text files with Windows' line ends.
crlf() { sed 's/$/\r/' "$1" >"$2"; }
crlf "$root/README.md" "$stage/README.txt"
crlf "$root/LICENSE" "$stage/LICENSE.txt"
for page in tavstat tavstat-mkhost; do
  # The manual page as plain text: no overstrikes, no escape sequences.
  mandoc -T ascii "$build/doc/$page.1" | col -bx >"$stage/$page.txt.lf"
  crlf "$stage/$page.txt.lf" "$stage/$page.txt"
  rm "$stage/$page.txt.lf"
done
crlf "$root/doc/examples/tavstat-bulletin.cmd" "$stage/tavstat-bulletin.cmd"
zip="$build/$name.zip"
rm -f "$zip"
# The same bytes for the same build: no extra attributes, files in order.
(cd "$build/package" && find "$name" -type f | sort | TZ=UTC zip -X -q "$zip" -@)
if command -v unzip >/dev/null; then unzip -l "$zip"; fi
echo "== $zip"
