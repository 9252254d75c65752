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
for program in app/tavstat tools/tavstat-mkhost; do
  "$triplet-strip" -o "$stage/$(basename "$program").exe" "$build/$program.exe"
done
"$root/tools/winimports.sh" "$stage/tavstat.exe" "$stage/tavstat-mkhost.exe"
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
