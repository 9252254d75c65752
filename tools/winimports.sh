#!/usr/bin/env bash
# Checks that Windows programs import only Windows' own DLLs: linked
# statically, they need nothing installed beside them (no libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll). Reads each program's import
# table with objdump -p (mingw-w64's, or binutils' own); fails naming the
# first DLL that is not Windows' own, or a program whose imports cannot be
# read. tools/winpackage.sh and a test of the Windows build run it.
#   tools/winimports.sh PROGRAM.exe...
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: tools/winimports.sh PROGRAM.exe..." >&2; exit 2; }
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump || true)
[ -n "$objdump" ] || { echo "tools/winimports.sh: objdump is not installed (tools/deps.sh --cross windows)" >&2; exit 1; }
# The DLLs that come with every Windows, and the C run-time's API sets.
system_dlls='^(kernel32|user32|advapi32|shell32|msvcrt|ucrtbase|ws2_32|ole32|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
for exe in "$@"; do
  imports=$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p') ||
    { echo "tools/winimports.sh: $objdump cannot read $exe" >&2; exit 1; }
  [ -n "$imports" ] || { echo "tools/winimports.sh: no imports read from $exe" >&2; exit 1; }
  while read -r dll; do
    if ! tr '[:upper:]' '[:lower:]' <<<"$dll" | grep -qE "$system_dlls"; then
      echo "tools/winimports.sh: $(basename "$exe") imports $dll, which is not Windows' own" >&2
      exit 1
    fi
  done <<<"$imports"
  echo "$(basename "$exe") imports only Windows' own DLLs: $(tr '\n' ' ' <<<"$imports")"
done
