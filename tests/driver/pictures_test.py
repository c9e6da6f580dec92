#!/usr/bin/env python3
"""The driver's one reader of Xvfb's screen files and one writer of the
pictures a failed run keeps (pictures.py): the masks come from their own
words of the header, every pixel reads in its true colours, what is no
true-colour frame buffer is refused, a kept picture holds those colours,
the page comparison byte for byte agrees with the one colour by colour, and
the scaled-window check finds a pixel that differs."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

DEPTH16 = (16, False, 0xf800, 0x07e0, 0x001f)
DEPTH24 = (32, True, 0xff0000, 0x00ff00, 0x0000ff)


def xwdfile(layout, rows, visual=4):
    """An XWD file of ROWS of raw pixel values as Xvfb writes it: a visual
    of class VISUAL, two colour entries after the header, and a window name
    that makes the header longer than its fixed words. The words are
    written out by their place in XWD's header (X11/XWDFile.h), not taken
    from the reader."""
    bits, msbfirst, red, green, blue = layout
    header, n = 4 * 25 + 8, bits // 8
    width = len(rows[0])
    words = [0] * 25
    words[0], words[1], words[2], words[3] = header, 7, 2, 16 if bits == 16 else 24
    words[4], words[5], words[7], words[11] = width, len(rows), int(msbfirst), bits
    words[12], words[13], words[14], words[15], words[16] = width * n, visual, red, green, blue
    words[17], words[18], words[19] = 8, 256, 2
    data = struct.pack('>25I', *words) + b'window\0\0' + b'\0' * 24
    for row in rows:
        data += b''.join(v.to_bytes(n, 'big' if msbfirst else 'little') for v in row)
    return data


class Reader(unittest.TestCase):
    def test_each_pixel_in_its_true_colours(self):
        cases = [('red, 16 bits', DEPTH16, 0xf800, (255, 0, 0)),
                 ('green, 16 bits', DEPTH16, 0x07e0, (0, 255, 0)),
                 ('blue, 16 bits', DEPTH16, 0x001f, (0, 0, 255)),
                 ('white, 16 bits', DEPTH16, 0xffff, (255, 255, 255)),
                 ('a mix, 16 bits', DEPTH16, 16 << 11 | 33 << 5 | 8, (131, 133, 65)),
                 ('red, 24 bits', DEPTH24, 0xff0000, (255, 0, 0)),
                 ('a mix, 24 bits', DEPTH24, 0x123456, (0x12, 0x34, 0x56))]
        for what, layout, pixel, want in cases:
            xwd = pictures.Xwd(xwdfile(layout, [[0, pixel]]))
            self.assertEqual(xwd.masks, layout[2:], what)
            self.assertEqual(xwd.rgb(), [[(0, 0, 0), want]], what)

    def test_every_level_of_red(self):
        # A reader taking red from the visual class's word sees two levels.
        reds = pictures.Xwd(xwdfile(DEPTH16, [[r << 11 for r in range(32)]])).rgb()[0]
        for r in range(1, 32):
            self.assertGreater(reds[r][0], reds[r - 1][0], 'red level %d' % r)
            self.assertEqual(reds[r][1:], (0, 0), 'red level %d' % r)

    def test_refuses_what_is_no_true_colour_frame_buffer(self):
        overlapping = DEPTH16[:3] + (0xfc00, DEPTH16[4])
        cut = xwdfile(DEPTH16, [[0, 0, 0]])[:-1]
        for what, data in [('pseudo colour', xwdfile(DEPTH16, [[0]], visual=3)),
                           ('overlapping masks', xwdfile(overlapping, [[0]])),
                           ('short', bytes(60)), ('cut short', cut)]:
            with self.assertRaises(ValueError, msg=what):
                pictures.Xwd(data)

    def test_page_compared_byte_for_byte_as_colour_for_colour(self):
        # Two rows of a 5-6-5 screen from (1, 0): the picture encoded as
        # the screen stores it is the screen's area, and one pixel off is not.
        raw = [[0, 0xf800, 0x07e0, 0x001f], [0, 0xffff, 16 << 11 | 33 << 5 | 8, 0]]
        for layout in (DEPTH16, DEPTH16[:1] + (True,) + DEPTH16[2:]):
            xwd = pictures.Xwd(xwdfile(layout, raw))
            page = xwd.rgb(1, 0, 3, 2)
            self.assertEqual(xwd.encode(page), xwd.area(1, 0, 3, 2))
            page[1][1] = (131, 137, 65)
            self.assertNotEqual(xwd.encode(page), xwd.area(1, 0, 3, 2))
            self.assertEqual(pictures.differing(page, xwd.rgb(1, 0, 3, 2)), 1)
        self.assertIsNone(pictures.Xwd(xwdfile(DEPTH24, raw)).encode([[(0, 0, 0)]]))


class Kept(unittest.TestCase):
    def test_the_picture_in_true_colours(self):
        xwd = pictures.Xwd(xwdfile(DEPTH16, [[0xf800, 0x07e0, 0x001f], [0xffff, 0, 0x8410]]))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'kept.png')
            pictures.write_png(path, xwd.rgb())
            with open(path, 'rb') as f:
                data = f.read()
            self.assertEqual(data[12:16], b'IHDR')
            self.assertEqual(struct.unpack('>IIBB', data[16:26]), (3, 2, 8, 2))  # 8-bit RGB
            self.assertEqual(pictures.png_rgb(path), xwd.rgb())

    def test_console_pixels_widened(self):
        pixels = struct.pack('<4H', 0xf800, 0x07e0, 0x001f, 16 << 11 | 33 << 5 | 8)
        self.assertEqual(pictures.rgb565_rows(pixels, 8, 4, 1),
                         [[(255, 0, 0), (0, 255, 0), (0, 0, 255), (132, 134, 66)]])


class Upscaled(unittest.TestCase):
    def test_finds_the_pixel_that_differs(self):
        small = pictures.Xwd(xwdfile(DEPTH16, [[0xf800, 0x07e0], [0x001f, 0xffff]]))
        doubled = [[0, 0xf800, 0xf800, 0x07e0, 0x07e0], [0, 0xf800, 0xf800, 0x07e0, 0x07e0],
                   [0, 0x001f, 0x001f, 0xffff, 0xffff], [0, 0x001f, 0x001f, 0xffff, 0xffff]]
        self.assertIsNone(pictures.Xwd(xwdfile(DEPTH16, doubled)).upscaled(small, 0, 0, 1, 0, 2, 2, 2))
        doubled[3][4] = 0xffdf
        why = pictures.Xwd(xwdfile(DEPTH16, doubled)).upscaled(small, 0, 0, 1, 0, 2, 2, 2)
        self.assertIn('pixel 3,3 of the window', why)
        self.assertIn('pixel 1,1 of the page', why)
        self.assertIn('do not fit', pictures.Xwd(xwdfile(DEPTH16, doubled)).upscaled(
            small, 0, 0, 2, 0, 2, 2, 2))


if __name__ == '__main__':
    unittest.main()
