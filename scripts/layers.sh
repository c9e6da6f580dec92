#!/usr/bin/env bash
# No include runs up the layers: each folder of src/ includes, of the
# program's own headers, only its own and those of the layers below it.
#
#   bindings, sfont   nothing of ours
#   input             nothing of ours
#   screen            input (numjoys), sfont
#   ui                input, screen, sfont, bindings
#   app               all of the above
#   main.cpp          app
#
#   scripts/layers.sh [TREE]   TREE: the source tree to check (default: this one)
# Prints every include that breaks the order, with its file and line, and
# fails when there is one. The suite runs it as the CTest test "layers".
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A uses=(
  [bindings]=""
  [sfont]=""
  [input]=""
  [screen]="input sfont"
  [ui]="input screen sfont bindings"
  [app]="input screen sfont bindings ui"
  [main.cpp]="app"
)

bad=0 checked=0
while IFS= read -r -d '' file; do
  rel=${file#"$top"/src/}
  layer=${rel%%/*}
  if [ -z "${uses[$layer]+set}" ]; then
    echo "src/$rel: in no layer (scripts/layers.sh lists them)"
    bad=$((bad + 1))
    continue
  fi
  # Lines like: #include "screen/screen.h"
  while IFS=: read -r line text; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    module=${header%%/*}
    checked=$((checked + 1))
    [ "$module" = "$layer" ] && continue
    case " ${uses[$layer]} " in *" $module "*) continue ;; esac
    echo "src/$rel:$line includes $header: $layer may use only ${uses[$layer]:-nothing of ours}"
    bad=$((bad + 1))
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$top/src" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$bad" -gt 0 ]; then
  echo "$bad includes run up the layers or stand outside them"
  exit 1
fi
echo "no include runs up the layers ($checked includes of the program's own headers)"
