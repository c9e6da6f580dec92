#!/usr/bin/env bash
# Rewrites tests/costs.txt, the seconds the slow tests took, from
# what CTest kept of the runs of the given build folders (default: every
# build*/ here that has run its tests):
#   scripts/test-costs.sh [BUILD-DIR...]
# A build folder made fresh has no such record, and CTest would start its
# tests in the order they are declared: one of the longest X server runs
# would start last and hold up the whole run. scripts/ctest-pass.sh gives
# such a folder this file's figures instead, so the longest tests start
# first. Only the order depends on them: a test missing here (or a figure
# that is out of date) makes a run slower, never wrong. A test kept is one
# that took a second or more in some folder, at its longest there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/tests/costs.txt
if [ $# -eq 0 ]; then
  for d in "$top"/build*/; do
    [ -f "$d/Testing/Temporary/CTestCostData.txt" ] && set -- "$@" "$d"
  done
fi
[ $# -gt 0 ] || { echo "no build folder with a record of its tests' runs" >&2; exit 1; }
files=()
for d in "$@"; do
  f=$d/Testing/Temporary/CTestCostData.txt
  [ -f "$f" ] || { echo "$d has not run its tests (no $f)" >&2; exit 1; }
  files+=("$f")
done
# CTest's record: "NAME RUNS SECONDS" lines, then "---" and the tests that
# failed last. The seed keeps CTest's form (one run each), comments aside.
python3 - "$out" "${files[@]}" <<'PY'
import sys
out, files = sys.argv[1], sys.argv[2:]
longest = {}
for path in files:
    with open(path) as f:
        for line in f:
            parts = line.split()
            if line.startswith('---'):
                break
            if len(parts) == 3:
                longest[parts[0]] = max(longest.get(parts[0], 0.0), float(parts[2]))
kept = sorted((n, s) for n, s in longest.items() if s >= 1.0)
with open(out, 'w') as f:
    f.write('# The seconds each slow test took, so that a fresh build folder starts the\n'
            '# longest first (scripts/test-costs.sh rewrites it; scripts/ctest-pass.sh\n'
            '# reads it). CTest\'s own form: name, runs, seconds.\n')
    for n, s in kept:
        f.write('%s 1 %.1f\n' % (n, s))
print('%s: %d tests' % (out, len(kept)))
PY
