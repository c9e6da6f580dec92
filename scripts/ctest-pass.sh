#!/usr/bin/env bash
# One CTest run of a pass of the test command, then its skips held to the
# pass's list (tests/skips/PASS.txt; scripts/skips.py says how):
#   scripts/ctest-pass.sh PASS BUILD-DIR CTEST-ARGUMENT...
# Exit status: CTest's when a test failed; else 1 when a skip is not on the
# list and CI=true; else 0.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pass=$1 dir=$2
shift 2
dir=$(cd "$dir" && pwd)
mkdir -p "$dir/Testing/Temporary"
# A folder that has not run its tests yet starts from the seconds they took
# here (tests/costs.txt, scripts/test-costs.sh), so that CTest starts the
# longest first; after a run, CTest keeps its own record there.
costs=$dir/Testing/Temporary/CTestCostData.txt
if [ ! -f "$costs" ]; then
  grep -v '^#' "$top/tests/costs.txt" >"$costs"
fi
report=$(mktemp "$dir/Testing/junit-XXXXXX")
status=0
ctest --test-dir "$dir" --output-on-failure --output-junit "$report" "$@" || status=$?
skips=0
if [ -s "$report" ]; then
  python3 "$top/scripts/skips.py" check "$pass" "$report" || skips=$?
elif [ "$status" -eq 0 ]; then
  echo "CTest wrote no report of its tests ($report)" >&2
  skips=1
fi
rm -f "$report"
[ "$status" -eq 0 ] || exit "$status"
exit "$skips"
