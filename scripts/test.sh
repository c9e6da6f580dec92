#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test twice, once as is and once with AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test

jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_suite() {
  local dir=$1; shift
  echo "== $dir"
  cmake -S "$top" -B "$top/$dir" -DZZ_WERROR=ON "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs"
  ctest --test-dir "$top/$dir" --output-on-failure -j "$jobs"
}

run_suite build-test
run_suite build-sanitize -DZZ_SANITIZE=ON

# The same suite on the other platforms: armel and s390x under emulation,
# sdl12-compat, clang (scripts/platforms.sh says how).
"$top/scripts/platforms.sh"
echo "All tests passed."
