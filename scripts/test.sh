#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test twice, once as is and once with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors here), fuzzes briefly,
# builds the console's own toolchain (once), runs the suite again on the
# other platforms and takes the benchmark once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test platforms bench

jobs=$(nproc 2>/dev/null || echo 2)
# The runs under an X server (label e2e) spend most of their time waiting on
# what the screen shows, so on a small machine six of them share it.
xjobs=$(( jobs < 6 ? 6 : jobs ))
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Every skip of every pass is noted here (scripts/skips.py): the closing
# line counts them, and under CI=true one that its pass's list
# (tests/skips/PASS.txt) does not expect fails the pass that met it.
ZZ_SKIPS_LOG=$(mktemp "${TMPDIR:-/tmp}/zz-skips-XXXXXX")
export ZZ_SKIPS_LOG
trap 'rm -f "$ZZ_SKIPS_LOG"' EXIT

run_suite() {
  local dir=$1; shift
  echo "== $dir"
  cmake -S "$top" -B "$top/$dir" -DZZ_WERROR=ON "$@" >/dev/null
  cmake --build "$top/$dir" -j "$jobs"
  "$top/scripts/ctest-pass.sh" "$dir" "$top/$dir" -j "$jobs" -LE e2e
  "$top/scripts/ctest-pass.sh" "$dir" "$top/$dir" -j "$xjobs" -L e2e
}

run_suite build-test
run_suite build-sanitize -DZZ_SANITIZE=ON

# The fuzz targets, briefly: their seed corpus, then 25 s of fuzzing each,
# as a regression guard (scripts/fuzz.sh runs them for longer).
if "$top/scripts/fuzz.sh" --available; then
  "$top/scripts/fuzz.sh" --all 25
else
  echo "== fuzz targets skipped: clang++ cannot build with -fsanitize=fuzzer"
  python3 "$top/scripts/skips.py" note fuzz fuzz "clang++ cannot build with -fsanitize=fuzzer"
fi

# The console SDK's own toolchain, built from the SDK's sources once per
# machine and kept (scripts/gp2x-sdk.sh); the console pass below builds the
# program with it. Without the SDK's sources it says why, and that pass is
# skipped (status 3).
"$top/scripts/gp2x-sdk.sh" >/dev/null || [ $? -eq 3 ]

# The same suite on the other platforms: armel and s390x under emulation,
# sdl12-compat, clang, and the console program built by the console's own
# toolchain (scripts/platforms.sh says how).
"$top/scripts/platforms.sh"

# The benchmark, once in its short form, so that it cannot rot: it fails only
# when it cannot measure, never on a figure (scripts/bench.sh says more).
"$top/scripts/bench.sh" --quick
echo "All tests passed ($(python3 "$top/scripts/skips.py" summary))."
