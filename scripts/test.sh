#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test twice, once as is and once with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors here), fuzzes briefly,
# builds the console's own toolchain (once), runs the suite again on the
# other platforms and takes the benchmark once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test platforms bench

# The job counts, the sanitizers' options, the log of skips and run_suite.
. "$top/scripts/suite.sh"

run_suite build-test build-test
run_suite build-sanitize build-sanitize -DZZ_SANITIZE=ON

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
