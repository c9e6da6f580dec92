// An X server's frame buffer as Xvfb keeps it in its screen file (XWD): the
// header's fields the end-to-end tools read, and the pixels in true colours.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../harness/pngfile.h"

// The words of the XWD header (32 bits each, most significant byte first)
// that are read here, by their place in the header.
namespace xwd {
enum : int {
    header_size = 0,
    width = 4,
    height = 5,
    byte_order = 7,
    bits_per_pixel = 11,
    bytes_per_line = 12,
    visual_class = 13,  // not a mask: TrueColor is 4, DirectColor 5
    red_mask = 14,
    green_mask = 15,
    blue_mask = 16,
    ncolors = 19,
    words = 25,  // the whole header without the window's name
};
}

using rgb = std::array<unsigned char, 3>;

// One colour of a pixel, scaled to 0..255 from as many bits as its mask has.
inline unsigned char channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    const uint32_t top = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255u / top);
}

struct framebuffer {
    std::vector<unsigned char> bytes;
    uint32_t width = 0, height = 0, pixelbytes = 0, linebytes = 0;
    size_t data = 0;  // offset of the first pixel
    bool msbfirst = false;                  // the pixels' byte order
    uint32_t redmask = 0, greenmask = 0, bluemask = 0;

    // The pixel at (x, y) as a number, in the frame buffer's byte order.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const unsigned char *p = at(x, y);
        uint32_t v = 0;
        for (uint32_t k = 0; k < pixelbytes && k < 4; k++)
            v |= uint32_t(msbfirst ? p[k] : p[pixelbytes - 1 - k]) << (8 * (pixelbytes - 1 - k));
        return v;
    }

    // The pixel at (x, y) as red, green and blue, each 0..255.
    rgb colour(uint32_t x, uint32_t y) const {
        const uint32_t p = pixel(x, y);
        return {channel(p, redmask), channel(p, greenmask), channel(p, bluemask)};
    }

    const unsigned char *at(uint32_t x, uint32_t y) const {
        return bytes.data() + data + size_t(y) * linebytes + size_t(x) * pixelbytes;
    }
};

// Field n of the XWD header: 32 bits, most significant byte first.
inline uint32_t field(const std::vector<unsigned char> &b, int n) {
    const unsigned char *p = b.data() + 4 * n;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads a frame buffer from the bytes of an XWD file; false, saying why
// (NAME is the file's), when it is none this reader takes: a true-colour
// visual whose masks are three separate runs of bits.
inline bool parse(const char *name, std::vector<unsigned char> bytes, framebuffer &fb) {
    fb.bytes = std::move(bytes);
    if (fb.bytes.size() < 4 * xwd::words) {
        std::fprintf(stderr, "%s: not a frame buffer\n", name);
        return false;
    }
    const uint32_t headersize = field(fb.bytes, xwd::header_size),
                   bits = field(fb.bytes, xwd::bits_per_pixel),
                   visual = field(fb.bytes, xwd::visual_class);
    fb.width = field(fb.bytes, xwd::width);
    fb.height = field(fb.bytes, xwd::height);
    fb.linebytes = field(fb.bytes, xwd::bytes_per_line);
    fb.pixelbytes = bits / 8;
    fb.msbfirst = field(fb.bytes, xwd::byte_order) != 0;
    fb.redmask = field(fb.bytes, xwd::red_mask);
    fb.greenmask = field(fb.bytes, xwd::green_mask);
    fb.bluemask = field(fb.bytes, xwd::blue_mask);
    fb.data = size_t(headersize) + size_t(field(fb.bytes, xwd::ncolors)) * 12;  // colour entries
    if (bits % 8 != 0 || fb.pixelbytes == 0 || fb.pixelbytes > 4 ||
        fb.data + size_t(fb.linebytes) * fb.height > fb.bytes.size()) {
        std::fprintf(stderr, "%s: a frame buffer this tool does not read\n", name);
        return false;
    }
    if ((visual != 4 && visual != 5) || !fb.redmask || !fb.greenmask || !fb.bluemask ||
        (fb.redmask & fb.greenmask) || (fb.redmask & fb.bluemask) || (fb.greenmask & fb.bluemask)) {
        std::fprintf(stderr, "%s: not a true-colour frame buffer (visual class %u, masks %#x %#x %#x)\n",
                     name, visual, fb.redmask, fb.greenmask, fb.bluemask);
        return false;
    }
    return true;
}

inline bool load(const char *path, framebuffer &fb) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(path, std::move(bytes), fb);
}

// The frame buffer as a PNG file: the whole screen in its true colours,
// 8 bits a channel.
inline std::string png(const framebuffer &fb) {
    using namespace pngfile;
    // Each row: filter type 0, then red, green and blue of each pixel.
    std::string rows;
    rows.reserve(size_t(fb.height) * (1 + 3 * size_t(fb.width)));
    for (uint32_t y = 0; y < fb.height; y++) {
        rows += '\0';
        for (uint32_t x = 0; x < fb.width; x++) {
            const rgb c = fb.colour(x, y);
            rows.append(reinterpret_cast<const char *>(c.data()), 3);
        }
    }
    const std::string header = bigendian(fb.width) + bigendian(fb.height) +
                               std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngchunk("IHDR", header) +
           pngchunk("IDAT", zlibstored(rows)) + pngchunk("IEND", "");
}
