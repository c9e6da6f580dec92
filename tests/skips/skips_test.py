#!/usr/bin/env python3
"""The skip check of the test command on reports of its own, through each of
its entry points: scripts/skips.py check on a JUnit report (the reason each
kind of test gives is read, a listed skip passes, an unlisted one is named
with its reason and fails the run only under CI=true), skips.py note (a
skip of a whole part of a pass, judged the same way), and
scripts/ctest-pass.sh on a CTest folder of its own (the check's verdict is
its exit status, after CTest's own). A failure names what it missed."""

import os
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(TOP, 'scripts', 'skips.py')
PASS = os.path.join(TOP, 'scripts', 'ctest-pass.sh')

# As CTest writes it: a GoogleTest case skipped with a message, a scenario
# that printed lines and exited 77, and a test that ran.
JUNIT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="x" tests="3">
  <testcase name="fat_test.FatCard.SavesOntoTheCard" status="notrun">
    <skipped message="Skipped"/>
    <system-out>[ RUN      ] FatCard.SavesOntoTheCard
/src/tests/bindings/fat_test.cpp:40: Skipped
mkfs.vfat cannot make an image
  here
[  SKIPPED ] FatCard.SavesOntoTheCard (0 ms)</system-out>
  </testcase>
  <testcase name="e2e.fat_card" status="notrun">
    <skipped message="Skipped"/>
    <system-out>starting
skipped (fat_card): cannot mount a FAT card here: no /dev/fuse
</system-out>
  </testcase>
  <testcase name="bindings_test.Ran" status="run">
    <system-out>ok</system-out>
  </testcase>
</testsuite>
"""

CASES = [
    # (what the list holds, CI, exit status expected, text expected in the output)
    ('fat_test.* | mkfs.vfat cannot make an image here\ne2e.* | *no /dev/fuse\n', 'true', 0,
     '2 skipped (2 expected'),
    ('e2e.* | *no /dev/fuse\n', 'true', 1,
     'error (sample): fat_test.FatCard.SavesOntoTheCard was skipped, and '),
    ('e2e.* | *no /dev/fuse\n', '', 0, 'warning (sample): fat_test.FatCard.SavesOntoTheCard'),
    # The reason must match too, not only the test's name.
    ('fat_test.* | *no strace*\ne2e.* | *\n', 'true', 1,
     'its reason: mkfs.vfat cannot make an image here'),
    ('# comments only\n', 'true', 1, 'e2e.fat_card was skipped'),
]


# skips.py note PASS NAME REASON: (the list, CI, status, text expected).
NOTES = [
    ('fuzz | clang++ cannot build*\n', 'true', 0, '1 skipped (1 expected'),
    ('# comments only\n', 'true', 1,
     'error (sample): fuzz was skipped, and '),
    ('# comments only\n', '', 0, 'warning (sample): fuzz was skipped'),
    ('fuzz | *no strace*\n', 'true', 1, 'its reason: clang++ cannot build with -fsanitize=fuzzer'),
]

# A CTest folder of two tests: one skipped with a reason, and one that
# passes or fails as FAIL says.
CTESTFILE = """add_test(card "/bin/sh" "-c"
         "echo 'cannot mount a FAT card here: no /dev/fuse'; exit 77")
set_tests_properties(card PROPERTIES SKIP_RETURN_CODE 77)
add_test(plain "/bin/sh" "-c" "exit $FAIL")
"""

# scripts/ctest-pass.sh: (the list, CI, the plain test's status, status
# expected, text expected).
PASSES = [
    ('card | *no /dev/fuse\n', 'true', 0, 0, '1 skipped (1 expected'),
    ('# comments only\n', 'true', 0, 1, 'error (sample): card was skipped'),
    ('plain | *\n', 'true', 0, 1, 'its reason: cannot mount a FAT card here: no /dev/fuse'),
    ('# comments only\n', '', 0, 0, 'warning (sample): card was skipped'),
    # A failed test: CTest's status, whatever the skips.
    ('card | *\n', 'true', 1, 8, 'plain (Failed)'),
    ('# comments only\n', 'true', 1, 8, 'plain (Failed)'),
]


def run(work, listed, ci, command):
    with open(os.path.join(work, 'sample.txt'), 'w') as f:
        f.write(listed)
    env = dict(os.environ, ZZ_SKIP_LISTS=work, CI=ci)
    env.pop('ZZ_SKIPS_LOG', None)
    got = subprocess.run(command, env=env, capture_output=True, text=True)
    return got.returncode, got.stdout + got.stderr


def main():
    failures = 0
    cases = 0

    def expect(what, status, text, got, said):
        nonlocal failures, cases
        cases += 1
        wrong = []
        if got != status:
            wrong.append('status %d, %d expected' % (got, status))
        if text not in said:
            wrong.append('the output lacks %r' % text)
        if wrong:
            failures += 1
            print('FAIL: %s: %s; it said:\n%s' % (what, ', and '.join(wrong), said))

    with tempfile.TemporaryDirectory() as work:
        junit = os.path.join(work, 'report.xml')
        with open(junit, 'w') as f:
            f.write(JUNIT)
        for listed, ci, status, text in CASES:
            got, said = run(work, listed, ci, [sys.executable, CHECK, 'check', 'sample', junit])
            expect('check, list %r with CI=%r' % (listed, ci), status, text, got, said)
        for listed, ci, status, text in NOTES:
            got, said = run(work, listed, ci, [
                sys.executable, CHECK, 'note', 'sample', 'fuzz',
                'clang++ cannot build with -fsanitize=fuzzer'])
            expect('note, list %r with CI=%r' % (listed, ci), status, text, got, said)
        build = os.path.join(work, 'build')
        os.mkdir(build)
        for listed, ci, fail, status, text in PASSES:
            with open(os.path.join(build, 'CTestTestfile.cmake'), 'w') as f:
                f.write(CTESTFILE.replace('$FAIL', str(fail)))
            got, said = run(work, listed, ci, [PASS, 'sample', build])
            expect('ctest-pass.sh, list %r with CI=%r, a test ending %d' % (listed, ci, fail),
                   status, text, got, said)
    print('%d passed, %d failed' % (cases - failures, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
