"""Pictures of pages, the one place the tests read and write them outside
the C++ tests: the PNG files of docs/pages/ (read), the X server's screen
file (XWD, read), the console's frame buffer (5-6-5 pixels) and the
pictures a failed run keeps (PNG, written). A page is compared at the
display's own depth (5-6-5 bits, as the program draws). pictures_test.py
holds them."""

import struct
import zlib

WIDTH, HEIGHT = 320, 240
COUNT_ROW = 228          # the base screen's bottom rows, where it counts the USB joysticks
RGB565 = (0xf800, 0x07e0, 0x001f)


def png_rgb(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows
    of (r, g, b)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s is no PNG' % path)
    pos, idat, width, height, channels = 8, b'', 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError('%s: only 8-bit RGB(A) pictures are read' % path)
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        if kind == 1:
            for x in range(channels, stride):
                line[x] = (line[x] + line[x - channels]) & 255
        elif kind == 2:
            for x in range(stride):
                line[x] = (line[x] + prev[x]) & 255
        elif kind == 3:
            for x in range(stride):
                a = line[x - channels] if x >= channels else 0
                line[x] = (line[x] + (a + prev[x]) // 2) & 255
        elif kind == 4:
            for x in range(stride):
                a = line[x - channels] if x >= channels else 0
                b = prev[x]
                c = prev[x - channels] if x >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        prev = line
    return rows


def write_png(path, rows):
    """Writes rows of (r, g, b) as an 8-bit RGB PNG."""
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' +
                chunk(b'IHDR', struct.pack('>IIBBBBB', len(rows[0]), len(rows), 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def channel(value, mask):
    """One colour of a pixel, scaled to 0..255 from as many bits as its
    mask has."""
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((value & mask) >> shift) * 255 // top


def rgb565_rows(pixels, pitch, width=WIDTH, height=HEIGHT):
    """Little-endian 5-6-5 pixels (the console's frame buffer, the dummy
    display's surface) as rows of (r, g, b), each channel widened."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            v = pixels[y * pitch + 2 * x] | pixels[y * pitch + 2 * x + 1] << 8
            r, g, b = v >> 11, (v >> 5) & 63, v & 31
            row.append(((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)))
        rows.append(row)
    return rows


def to565(px):
    return (px[0] >> 3, px[1] >> 2, px[2] >> 3)


def rgb565_bytes(rows, msbfirst=False):
    """Rows of (r, g, b) as 5-6-5 pixels of two bytes, row after row (least
    significant byte first, as the console's frame buffer, unless MSBFIRST)."""
    order = '>' if msbfirst else '<'
    return b''.join(struct.pack('%s%dH' % (order, len(row)),
                                *(r << 11 | g << 5 | b for r, g, b in map(to565, row)))
                    for row in rows)


def differing(want, got):
    """The number of pixels where two pages (rows of (r, g, b)) differ at
    5-6-5 bits."""
    return sum(1 for y in range(len(want)) for x in range(len(want[y]))
               if to565(want[y][x]) != to565(got[y][x]))


class Xwd:
    """An XWD frame buffer (Xvfb's screen file): the header's words (32 bits,
    most significant byte first) 0 header size, 4 and 5 width and height, 7
    byte order, 11 bits per pixel, 12 bytes per line, 13 visual class, 14 to
    16 the red, green and blue masks, 19 the number of colour entries (12
    bytes each, between the header and the pixels)."""

    def __init__(self, data):
        if len(data) < 100:
            raise ValueError('not a frame buffer: %d bytes' % len(data))
        word = [struct.unpack('>I', data[4 * n:4 * n + 4])[0] for n in range(20)]
        self.data = data
        self.width, self.height = word[4], word[5]
        self.msbfirst = word[7] != 0
        self.bytes = word[11] // 8
        self.line = word[12]
        self.masks = tuple(word[14:17])
        self.at = word[0] + 12 * word[19]
        red, green, blue = self.masks
        if word[13] not in (4, 5) or not all(self.masks) or red & green or red & blue or green & blue:
            raise ValueError('not a true-colour frame buffer (visual class %d, masks %#x %#x %#x)'
                             % ((word[13],) + self.masks))
        if word[11] % 8 or not 1 <= self.bytes <= 4:
            raise ValueError('a frame buffer of %d bits a pixel' % word[11])
        if self.at + self.line * self.height > len(data):
            raise ValueError('a frame buffer shorter than its header says')

    @classmethod
    def read(cls, path):
        with open(path, 'rb') as f:
            return cls(f.read())

    def area(self, x0, y0, width=WIDTH, height=HEIGHT):
        """The pixels of an area as they are stored, row after row."""
        n = self.bytes
        return b''.join(self.data[self.at + y * self.line + n * x0:
                                  self.at + y * self.line + n * (x0 + width)]
                        for y in range(y0, y0 + height))

    def rgb(self, x0=0, y0=0, width=None, height=None):
        """An area (the whole screen by default) as rows of (r, g, b)."""
        width = self.width - x0 if width is None else width
        height = self.height - y0 if height is None else height
        n, order = self.bytes, 'big' if self.msbfirst else 'little'
        rows = []
        for y in range(y0, y0 + height):
            base = self.at + y * self.line
            rows.append([tuple(channel(int.from_bytes(self.data[base + n * x:base + n * x + n], order), m)
                               for m in self.masks) for x in range(x0, x0 + width)])
        return rows

    def encode(self, rows):
        """Rows of (r, g, b) as this frame buffer stores them, where it
        stores 5-6-5 pixels (None otherwise): the program's pixels are
        then compared byte for byte."""
        if self.masks != RGB565 or self.bytes != 2:
            return None
        return rgb565_bytes(rows, self.msbfirst)

    def upscaled(self, small, sx, sy, bx, by, width, height, scale):
        """None when SMALL's area (another Xwd) from (SX, SY) shows here
        from (BX, BY) scaled up SCALE times, nearest neighbour, in true
        colours; else the first pixel that differs, as a sentence."""
        if sx + width > small.width or sy + height > small.height or \
                bx + width * scale > self.width or by + height * scale > self.height:
            return 'the areas do not fit in the frame buffers'
        want, got = small.rgb(sx, sy, width, height), self.rgb(bx, by, width * scale, height * scale)
        for j in range(height * scale):
            for i in range(width * scale):
                s, b = want[j // scale][i // scale], got[j][i]
                if s != b:
                    return ('pixel %d,%d of the window (#%02x%02x%02x) is not pixel %d,%d of the '
                            'page (#%02x%02x%02x)' % ((i, j) + b + (i // scale, j // scale) + s))
        return None
