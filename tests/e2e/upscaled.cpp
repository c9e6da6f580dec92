// Compares two frame buffers of an X server (Xvfb's XWD screen files):
//
//   upscaled SMALL X Y BIG X Y W H SCALE
//
// Exit status 0 when the W x H pixels of SMALL from (X, Y) show in BIG from
// its (X, Y) scaled up SCALE times, nearest neighbour: BIG's pixel
// (X + i, Y + j) is SMALL's (X + i / SCALE, Y + j / SCALE) for every i below
// W * SCALE and j below H * SCALE. 1, with the first differing pixel, when
// not; 2 when a file cannot be read or the areas do not fit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct framebuffer {
    std::vector<unsigned char> bytes;
    uint32_t width = 0, height = 0, pixelbytes = 0, linebytes = 0;
    size_t data = 0;  // offset of the first pixel

    const unsigned char *at(uint32_t x, uint32_t y) const {
        return bytes.data() + data + size_t(y) * linebytes + size_t(x) * pixelbytes;
    }
};

// Field n of the XWD header: 32 bits, most significant byte first.
uint32_t field(const std::vector<unsigned char> &b, int n) {
    const unsigned char *p = b.data() + 4 * n;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool load(const char *path, framebuffer &fb) {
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
    fb.data = size_t(headersize) + size_t(field(fb.bytes, 19)) * 12;  // colour entries
    if (bits % 8 != 0 || fb.pixelbytes == 0 ||
        fb.data + size_t(fb.linebytes) * fb.height > fb.bytes.size()) {
        std::fprintf(stderr, "%s: a frame buffer this tool does not read\n", path);
        return false;
    }
    return true;
}

bool number(const char *text, uint32_t &n) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    n = uint32_t(v);
    return *text && !*end && v < 100000;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t sx, sy, bx, by, w, h, scale;
    if (argc != 10 || !number(argv[2], sx) || !number(argv[3], sy) || !number(argv[5], bx) ||
        !number(argv[6], by) || !number(argv[7], w) || !number(argv[8], h) ||
        !number(argv[9], scale) || scale == 0) {
        std::fprintf(stderr, "usage: %s SMALL X Y BIG X Y W H SCALE\n", argv[0]);
        return 2;
    }
    framebuffer small, big;
    if (!load(argv[1], small) || !load(argv[4], big))
        return 2;
    if (small.pixelbytes != big.pixelbytes) {
        std::fprintf(stderr, "the frame buffers differ in depth\n");
        return 2;
    }
    if (sx + w > small.width || sy + h > small.height || bx + w * scale > big.width ||
        by + h * scale > big.height) {
        std::fprintf(stderr, "the areas do not fit in the frame buffers\n");
        return 2;
    }
    for (uint32_t j = 0; j < h * scale; j++)
        for (uint32_t i = 0; i < w * scale; i++)
            if (std::memcmp(big.at(bx + i, by + j), small.at(sx + i / scale, sy + j / scale),
                            small.pixelbytes) != 0) {
                std::fprintf(stderr, "pixel %u,%u of the window is not pixel %u,%u of the page\n",
                             i, j, i / scale, j / scale);
                return 1;
            }
    return 0;
}
