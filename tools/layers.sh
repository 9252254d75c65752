#!/usr/bin/env bash
# Checks that every folder includes only its own headers and those of the
# layers below it (ARCHITECTURE.md draws them):
#   base <- xbase <- table <- report <- app,   table <- ui <- app
# Prints each include that runs the wrong way; exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [base]="base"
  [xbase]="base xbase"
  [table]="base xbase table"
  [report]="base table report"
  [ui]="base table ui"
  [app]="base table report ui app"
  [tools]="base tools"
)

bad=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS=: read -r file _ include; do
    target=${include#*\"}
    target=${target%%/*}
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) echo "layers: $file includes $(echo "$include" | grep -o '"[^"]*"'), a header of $target/"; bad=1 ;;
    esac
  done < <(git ls-files "$layer" | grep -E '\.(h|cpp)$' | xargs -r grep -Hn '^#include "' || true)
done
[ "$bad" = 0 ] && echo "layers: every include runs down"
exit "$bad"
