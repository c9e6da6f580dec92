// Compares two frame buffers of an X server (Xvfb's XWD screen files):
//
//   upscaled SMALL X Y BIG X Y W H SCALE
//
// Exit status 0 when the W x H pixels of SMALL from (X, Y) show in BIG from
// its (X, Y) scaled up SCALE times, nearest neighbour: BIG's pixel
// (X + i, Y + j) is SMALL's (X + i / SCALE, Y + j / SCALE) for every i below
// W * SCALE and j below H * SCALE, compared in true colours (red, green and
// blue as each frame buffer's masks give them). 1, with the first differing
// pixel and both colours, when not; 2 when a file cannot be read or the
// areas do not fit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "framebuffer.h"

namespace {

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
    if (sx + w > small.width || sy + h > small.height || bx + w * scale > big.width ||
        by + h * scale > big.height) {
        std::fprintf(stderr, "the areas do not fit in the frame buffers\n");
        return 2;
    }
    for (uint32_t j = 0; j < h * scale; j++)
        for (uint32_t i = 0; i < w * scale; i++)
            if (big.colour(bx + i, by + j) != small.colour(sx + i / scale, sy + j / scale)) {
                const rgb b = big.colour(bx + i, by + j), s = small.colour(sx + i / scale, sy + j / scale);
                std::fprintf(stderr,
                             "pixel %u,%u of the window (#%02x%02x%02x) is not pixel %u,%u of the page (#%02x%02x%02x)\n",
                             i, j, b[0], b[1], b[2], i / scale, j / scale, s[0], s[1], s[2]);
                return 1;
            }
    return 0;
}
