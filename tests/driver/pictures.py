"""Pictures of pages: the PNG files of docs/pages/ and the X server's screen
file (XWD), both as rows of (r, g, b), compared at the display's own depth
(5-6-5 bits, as the program draws)."""

import struct
import zlib

WIDTH, HEIGHT = 320, 240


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


def xwd_rgb(data, x0=0, y0=0, width=WIDTH, height=HEIGHT):
    """The area of an XWD frame buffer (Xvfb's screen file) from (X0, Y0),
    as rows of (r, g, b): the masks are the header's words 14 to 16 (word
    13 is the visual class), the byte order word 7."""
    word = [struct.unpack('>I', data[4 * n:4 * n + 4])[0] for n in range(20)]
    size, msbfirst, bits, line = word[0], word[7], word[11], word[12]
    masks = word[14:17]
    at = size + 12 * word[19]
    n = bits // 8
    order = 'big' if msbfirst else 'little'
    rows = []
    for y in range(y0, y0 + height):
        row = []
        base = at + y * line
        for x in range(x0, x0 + width):
            v = int.from_bytes(data[base + n * x:base + n * x + n], order)
            row.append(tuple(channel(v, m) for m in masks))
        rows.append(row)
    return rows


def to565(px):
    return (px[0] >> 3, px[1] >> 2, px[2] >> 3)


def differing(want, got):
    """The number of pixels where two pages differ at 5-6-5 bits."""
    return sum(1 for y in range(HEIGHT) for x in range(WIDTH)
               if to565(want[y][x]) != to565(got[y][x]))
