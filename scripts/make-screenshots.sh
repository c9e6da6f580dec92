#!/usr/bin/env bash
# Renders every page of the program to docs/pages/*.png with the program's
# own drawing code (dummy video driver, scripted input), for the README.
# Rerun after changing what a page shows, and commit what it wrote.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" tools

cmake -S "$top" -B "$top/build-screenshots" >/dev/null
cmake --build "$top/build-screenshots" --target render_pages -j "$(nproc 2>/dev/null || echo 2)"
rm -rf "$top/docs/pages"
"$top/build-screenshots/tests/pages/render_pages" "$top/docs/pages"
echo "Wrote the pages in $top/docs/pages/"
