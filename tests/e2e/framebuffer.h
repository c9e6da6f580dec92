// An X server's frame buffer as Xvfb keeps it in its screen file (XWD): the
// header's fields the end-to-end tools read, and the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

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

    const unsigned char *at(uint32_t x, uint32_t y) const {
        return bytes.data() + data + size_t(y) * linebytes + size_t(x) * pixelbytes;
    }
};

// Field n of the XWD header: 32 bits, most significant byte first.
inline uint32_t field(const std::vector<unsigned char> &b, int n) {
    const unsigned char *p = b.data() + 4 * n;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline bool load(const char *path, framebuffer &fb) {
    std::ifstream in(path, std::ios::binary);
    fb.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (fb.bytes.size() < 100) {
        std::fprintf(stderr, "%s: not a frame buffer\n", path);
        return false;
    }
    const uint32_t headersize = field(fb.bytes, 0), bits = field(fb.bytes, 11);
    fb.width = field(fb.bytes, 4);
    fb.height = field(fb.bytes, 5);
    fb.linebytes = field(fb.bytes, 12);
    fb.pixelbytes = bits / 8;
    fb.msbfirst = field(fb.bytes, 7) != 0;
    fb.redmask = field(fb.bytes, 13);
    fb.greenmask = field(fb.bytes, 14);
    fb.bluemask = field(fb.bytes, 15);
    fb.data = size_t(headersize) + size_t(field(fb.bytes, 19)) * 12;  // colour entries
    if (bits % 8 != 0 || fb.pixelbytes == 0 ||
        fb.data + size_t(fb.linebytes) * fb.height > fb.bytes.size()) {
        std::fprintf(stderr, "%s: a frame buffer this tool does not read\n", path);
        return false;
    }
    return true;
}
