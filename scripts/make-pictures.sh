#!/usr/bin/env bash
# Redraws the shipped pictures, zarizezoz_files/fonts/font_{wh,ye,bl,gr}.png
# and zarizezoz_files/images/background.png, with the generator in tools/.
# The pictures are committed; rerun this after changing tools/glyphs.h or
# tools/makepictures.cpp, and commit what it wrote.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" tools

cmake -S "$top" -B "$top/build-tools" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build-tools" --target makepictures -j "$(nproc 2>/dev/null || echo 2)"
"$top/build-tools/tools/makepictures" "$top/zarizezoz_files"
echo "Wrote the pictures in $top/zarizezoz_files/"
