#!/usr/bin/env python3
"""The tests labelled nosdl load no SDL: the sdl12-compat pass leaves them
out (scripts/platforms.sh), as it would run the very same code against
the very same libraries a second time. Each such test's program, and each
PROGRAM such a test starts, is looked at with ldd; one that loads libSDL
is named, and its tests must lose the label.

    check.py CTEST BUILD-DIR [PROGRAM...]
"""

import json
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    ctest, build, started = sys.argv[1], sys.argv[2], sys.argv[3:]
    listed = subprocess.run([ctest, '--test-dir', build, '--show-only=json-v1', '-L', 'nosdl'],
                            stdout=subprocess.PIPE, check=True, text=True)
    tests = json.loads(listed.stdout).get('tests', [])
    programs = {}
    for test in tests:
        programs.setdefault(test['command'][0], []).append(test['name'])
    for program in started:
        programs.setdefault(program, []).append('started by the tests labelled nosdl')
    wrong = 0
    for program, names in sorted(programs.items()):
        libs = subprocess.run(['ldd', program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)
        if libs.returncode != 0:
            print('ldd cannot list the libraries of %s (%s):\n%s' % (program, names[0], libs.stdout))
            wrong += 1
        elif 'libSDL' in libs.stdout:
            print('labelled nosdl but loads SDL: %s (%s)' % (program, names[0]))
            wrong += 1
    print('%d tests labelled nosdl, %d programs; %d load SDL or cannot be listed'
          % (len(tests), len(programs), wrong))
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
