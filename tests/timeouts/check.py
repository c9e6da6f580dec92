#!/usr/bin/env python3
"""Every test of a build has a time limit of its own (CTest's TIMEOUT), so
that a test that hangs fails at its limit, named, instead of running until
the CI runner's own limit stops the run. The tests are those CTest lists
for the build, the discovered GoogleTest cases among them; each without a
limit is named.

    check.py CTEST BUILD-DIR
"""

import json
import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ctest, build = sys.argv[1:]
    listed = subprocess.run([ctest, '--test-dir', build, '--show-only=json-v1'],
                            stdout=subprocess.PIPE, check=True, text=True)
    tests = json.loads(listed.stdout).get('tests', [])
    if not tests:
        sys.exit('CTest lists no tests in ' + build)
    unlimited = []
    for test in tests:
        limits = [p['value'] for p in test.get('properties', []) if p['name'] == 'TIMEOUT']
        if not limits or float(limits[0]) <= 0:
            unlimited.append(test['name'])
    for name in unlimited:
        print('no time limit (TIMEOUT): ' + name)
    print('%d of %d tests without a time limit' % (len(unlimited), len(tests)))
    return 1 if unlimited else 0


if __name__ == '__main__':
    sys.exit(main())
