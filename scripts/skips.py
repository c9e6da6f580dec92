#!/usr/bin/env python3
"""The skips of the test command's passes, each held to its pass's list.

A test may be skipped where the machine cannot run it (no root for a
tmpfs, no FUSE for a card image, no strace under an emulator), and says
why. Each pass keeps the skips it expects in tests/skips/PASS.txt, one a
line:

    TEST-PATTERN | REASON-PATTERN

both shell-style patterns (fnmatch: *, ?, [...]), the test's CTest name and
the reason it gave; # starts a comment, which says why the skip is right.

  skips.py check PASS JUNIT...   reads CTest's JUnit reports (--output-junit)
  skips.py note PASS NAME REASON a skip of a whole part of a pass
  skips.py summary               the count of every skip noted so far

Each skip is printed with its reason and appended to $ZZ_SKIPS_LOG (when
set) for the summary. A skip that its pass's list does not hold is named
with its reason; under CI=true it fails the command (status 1).
"""

import fnmatch
import os
import re
import sys
import xml.etree.ElementTree as ET

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def expected(pass_name):
    # ZZ_SKIP_LISTS names another folder of lists (the check's own test).
    lists = os.environ.get('ZZ_SKIP_LISTS') or os.path.join(TOP, 'tests', 'skips')
    path = os.path.join(lists, pass_name + '.txt')
    rows = []
    if not os.path.exists(path):
        return rows, path
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            if ' | ' not in line:
                sys.exit('%s:%d: not TEST-PATTERN | REASON-PATTERN: %s' % (path, n, line))
            test, reason = (part.strip() for part in line.split(' | ', 1))
            rows.append((test, reason))
    return rows, path


def reason_of(output):
    """The reason a skipped test gave: GoogleTest's message after its
    "file:line: Skipped" line, or else the script's last line of output."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.search(r':\d+: Skipped$', line):
            words = []
            for more in lines[i + 1:]:
                if more.startswith('[  SKIPPED ]'):
                    break
                words.append(more.strip())
            return ' '.join(w for w in words if w) or '(no reason given)'
    said = [line.strip() for line in lines if line.strip()]
    return said[-1] if said else '(no reason given)'


def skipped(junit):
    """(test, reason) of each test CTest reports skipped in a JUnit file."""
    found = []
    for case in ET.parse(junit).getroot().iter('testcase'):
        if case.find('skipped') is None:
            continue
        out = case.find('system-out')
        found.append((case.get('name'), reason_of(out.text or '' if out is not None else '')))
    return found


def judge(pass_name, skips):
    rows, path = expected(pass_name)
    unexpected = []
    for test, reason in skips:
        listed = any(fnmatch.fnmatchcase(test, t) and fnmatch.fnmatchcase(reason, r)
                     for t, r in rows)
        if not listed:
            unexpected.append((test, reason))
        log = os.environ.get('ZZ_SKIPS_LOG')
        if log:
            with open(log, 'a') as f:
                f.write('%s\t%s\t%s\t%s\n' % (pass_name, test, 'expected' if listed else 'UNEXPECTED',
                                              reason))
    if skips:
        print('== %s: %d skipped (%d expected by %s)' %
              (pass_name, len(skips), len(skips) - len(unexpected), os.path.relpath(path, TOP)))
        for test, reason in skips:
            print('   skipped %s: %s' % (test, reason))
    ci = os.environ.get('CI') == 'true'
    for test, reason in unexpected:
        print('%s (%s): %s was skipped, and %s does not expect it; its reason: %s' %
              ('error' if ci else 'warning', pass_name, test, os.path.relpath(path, TOP), reason),
              file=sys.stderr)
    return 1 if unexpected and ci else 0


def summary():
    log = os.environ.get('ZZ_SKIPS_LOG')
    rows = []
    if log and os.path.exists(log):
        with open(log) as f:
            rows = [line.rstrip('\n').split('\t') for line in f if line.strip()]
    bad = sum(1 for r in rows if r[2] != 'expected')
    if bad:
        print('%d skipped, %d of them not on their pass\'s list' % (len(rows), bad))
    else:
        print('%d skipped, each expected' % len(rows))


def main(argv):
    if len(argv) >= 3 and argv[0] == 'check':
        skips = []
        for junit in argv[2:]:
            skips += skipped(junit)
        return judge(argv[1], skips)
    if len(argv) == 4 and argv[0] == 'note':
        return judge(argv[1], [(argv[2], argv[3])])
    if argv == ['summary']:
        summary()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
