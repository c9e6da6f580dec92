#!/usr/bin/env bash
# Builds the configurator and starts it in build/, beside its own copy of the
# run-time folder: what it saves lands in build/zarizezoz_files/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run

if [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "No display: run this in a desktop session (DISPLAY is not set)," >&2
  echo "or name an SDL video driver with SDL_VIDEODRIVER." >&2
  exit 1
fi

cmake -S "$top" -B "$top/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" -j "$(nproc 2>/dev/null || echo 2)"
cd "$top/build"
exec ./trel-reconfig
