#!/usr/bin/env python3
"""The skip check of the test command (scripts/skips.py) on a JUnit report
of its own: the reason each kind of test gives is read, a listed skip
passes, an unlisted one is named with its reason and fails the run only
under CI=true, and a failure of the check names what it missed."""

import os
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(TOP, 'scripts', 'skips.py')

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


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        junit = os.path.join(work, 'report.xml')
        with open(junit, 'w') as f:
            f.write(JUNIT)
        for listed, ci, status, text in CASES:
            with open(os.path.join(work, 'sample.txt'), 'w') as f:
                f.write(listed)
            env = dict(os.environ, ZZ_SKIP_LISTS=work, CI=ci)
            env.pop('ZZ_SKIPS_LOG', None)
            got = subprocess.run([sys.executable, CHECK, 'check', 'sample', junit], env=env,
                                 capture_output=True, text=True)
            said = got.stdout + got.stderr
            if got.returncode != status or text not in said:
                failures += 1
                print('FAIL: list %r with CI=%r: status %d (%d expected), output lacks %r:\n%s' %
                      (listed, ci, got.returncode, status, text, said))
    print('%d passed, %d failed' % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
