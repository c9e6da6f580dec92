#!/usr/bin/env python3
"""render_pages --check (the test pictures_committed) on copies of the
committed pictures with made changes: the copy as it is passes, one pixel
changed at the display's depth (the lowest bit of green) fails naming the
picture and the count, and a change below that depth passes (the pictures
are 8 bits a channel, the display 5-6-5).

  check_test.py RENDER_PAGES PICTURES-DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, 'tests', 'driver'))
import pictures  # noqa: E402


def changed(path, pixels, change):
    rows = pictures.png_rgb(path)
    for x, y in pixels:
        rows[y][x] = change(rows[y][x])
    pictures.write_png(path, rows)


def greenbit(px):
    """Green's lowest bit at 5-6-5 turned over (bit 2 of the 8-bit value)."""
    r, g, b = px
    return (r, g ^ 4, b)


def belowdepth(px):
    """Each channel changed below 5-6-5 bits only."""
    r, g, b = px
    return (r ^ 1, g ^ 1, b ^ 2)


# (name, pixels changed in one picture, the change, status expected, text
# expected in what the check says)
CASES = [
    ('the pictures as committed', [], None, 0, ''),
    ("one pixel's green low bit", [(100, 100)], greenbit, 1,
     ' is not what the code draws: 1 pixels differ'),
    ("two pixels' green low bit", [(0, 0), (319, 239)], greenbit, 1,
     ' is not what the code draws: 2 pixels differ'),
    ('every pixel of a row below the depth', [(x, 50) for x in range(320)], belowdepth, 0, ''),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    render, committed = argv
    names = sorted(n for n in os.listdir(committed) if n.endswith('.png'))
    if not names:
        print('FAIL: no pictures in %s' % committed)
        return 1
    name = names[len(names) // 2]
    failures = 0
    for what, pixels, change, status, text in CASES:
        with tempfile.TemporaryDirectory() as work:
            copy = os.path.join(work, 'pages')
            shutil.copytree(committed, copy)
            if pixels:
                changed(os.path.join(copy, name), pixels, change)
            got = subprocess.run([render, '--check', copy], capture_output=True, text=True)
            said = got.stdout + got.stderr
            want = (copy + '/' + name + text) if status else ''
            if got.returncode != status or want not in said:
                failures += 1
                print('FAIL: %s (in %s): render_pages --check ended %d (%d expected)%s:\n%s' %
                      (what, name, got.returncode, status,
                       ', without %r' % want if want else '', said))
            elif status and './scripts/make-screenshots.sh' not in said:
                failures += 1
                print('FAIL: %s: the check does not name the command that redraws the pictures:'
                      '\n%s' % (what, said))
    print('%d cases, %d failed' % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
