#!/usr/bin/env bash
# Makes again, from the program's own code (its field table, its built-in
# bindings and its save), every data file of the tests that holds the
# record's layout or the bytes of a save: the golden files of
# tests/bindings/golden/, the expected files of tests/e2e/expected/,
# tests/pads/expected/ and tests/console/expected/ (each NAME.ints and
# NAME_*.key from the hand-written NAME.record beside it) and the fuzz seed of the built-in bindings
# (tools/regenerate.cpp lists them). Then it shows what changed.
#
#   scripts/regenerate.sh
#
# Look at the changes (git diff) before committing them with the change
# that made them: the test "regenerated" (ctest -R regenerated, also run by
# scripts/test.sh) fails, naming each file, while a committed file differs
# from what the code makes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test

build=$top/build-regenerate
cmake -S "$top" -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target regenerate -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
"$build/tools/regenerate" write "$top"
git -C "$top" status --short -- tests/bindings/golden tests/e2e/expected tests/pads/expected \
  tests/console/expected \
  fuzz/corpus/storedfile
