#!/usr/bin/env python3
"""The two comparisons of a shown page with its picture of docs/pages/, on
small made pictures through their own entry points: the console's
(console.picture_difference: a PNG file against the frame buffer's 5-6-5
pixels) and the desktop's (pictures.differing: rows of (r, g, b) against the
X server's screen). Each counts every pixel whose 5-6-5 value differs, the
lowest bit of each colour included, and no difference below 5-6-5 bits (the
pictures widen each colour to 8 bits). A failure names the case and what the
comparison said."""

import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'console'))
import console  # noqa: E402
import pictures  # noqa: E402

W, H = pictures.WIDTH, pictures.HEIGHT
BASE = (21, 42, 10)  # 5-6-5: every channel has both low-bit values around it


def widened(r, g, b):
    """A 5-6-5 colour as 8-bit channels, as the pictures hold it."""
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def page(changes):
    """Rows of 5-6-5 colours: BASE everywhere but at the (x, y): colour given."""
    rows = [[BASE] * W for _ in range(H)]
    for (x, y), colour in changes.items():
        rows[y] = list(rows[y])
        rows[y][x] = colour
    return rows


def framebuffer(rows):
    """The frame buffer's bytes of a page: 16-bit little-endian, no padding."""
    return b''.join(struct.pack('<H', r << 11 | g << 5 | b) for row in rows for r, g, b in row)


def rgb(rows):
    return [[widened(*px) for px in row] for row in rows]


def flip(colour, channel):
    """The colour with the lowest bit of one channel turned over."""
    c = list(colour)
    c[channel] ^= 1
    return tuple(c)


# (name, the shown page's changes from BASE, pixels that differ)
CASES = [
    ('the same page', {}, 0),
    ("red's low bit", {(5, 7): flip(BASE, 0)}, 1),
    ("green's low bit", {(319, 0): flip(BASE, 1)}, 1),
    ("blue's low bit", {(0, 239): flip(BASE, 2)}, 1),
    ("green's low bit, three pixels", {(1, 1): flip(BASE, 1), (2, 1): flip(BASE, 1),
                                       (160, 120): flip(BASE, 1)}, 3),
    ('every channel at the last pixel', {(319, 239): (0, 0, 0)}, 1),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, 'picture.png')
        pictures.write_png(picture, rgb(page({})))
        want = rgb(page({}))
        for name, changes, differ in CASES:
            shown = page(changes)
            got = console.picture_difference(picture, framebuffer(shown))
            if got != differ:
                failures.append('the console: %s: %d pixels differ, the comparison said %d' %
                                (name, differ, got))
            got = pictures.differing(want, rgb(shown))
            if got != differ:
                failures.append('the desktop: %s: %d pixels differ, the comparison said %d' %
                                (name, differ, got))
        # Below 5-6-5 bits the desktop's screen may differ from the picture
        # (an X server deeper than the program's display): no difference.
        finer = [[(r ^ 1, g ^ 1, b ^ 2) for r, g, b in row] for row in want]
        got = pictures.differing(want, finer)
        if got != 0:
            failures.append('the desktop: channels differing below 5-6-5 bits made %d pixels '
                            'differ, none do' % got)
    for f in failures:
        print('FAIL: ' + f)
    print('%d cases, %d failed' % (2 * len(CASES) + 1, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
