// Keeps what an X server showed as a picture any viewer opens:
//
//   screenshot SCREEN PICTURE
//
// SCREEN is a frame buffer as Xvfb keeps it (its XWD screen file), PICTURE
// the BMP file written (24 bits a pixel, the whole screen). Exit status 0
// when written, 2 when the frame buffer cannot be read or the picture not
// written. The end-to-end runs keep the last screen of a failed run so.
#include <cstdint>
#include <cstdio>
#include <string>

#include "framebuffer.h"

namespace {

// One colour of a pixel, scaled to 0..255 from as many bits as its mask has.
unsigned char channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    const uint32_t top = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255u / top);
}

void little(std::string &out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; k++)
        out += char(v >> (8 * k) & 0xff);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCREEN PICTURE\n", argv[0]);
        return 2;
    }
    framebuffer fb;
    if (!load(argv[1], fb))
        return 2;
    // Rows of three bytes a pixel (blue, green, red), padded to four bytes,
    // the bottom row first.
    const uint32_t rowbytes = (fb.width * 3 + 3) / 4 * 4;
    const uint32_t imagebytes = rowbytes * fb.height;
    std::string out = "BM";
    little(out, 54 + imagebytes, 4);
    little(out, 0, 4);
    little(out, 54, 4);   // where the pixels start
    little(out, 40, 4);   // the size of the header that follows
    little(out, fb.width, 4);
    little(out, fb.height, 4);
    little(out, 1, 2);    // planes
    little(out, 24, 2);   // bits a pixel
    little(out, 0, 4);    // no compression
    little(out, imagebytes, 4);
    little(out, 2835, 4);  // 72 dots an inch, across and down
    little(out, 2835, 4);
    little(out, 0, 4);
    little(out, 0, 4);
    for (uint32_t y = fb.height; y-- > 0;) {
        for (uint32_t x = 0; x < fb.width; x++) {
            const uint32_t p = fb.pixel(x, y);
            out += char(channel(p, fb.bluemask));
            out += char(channel(p, fb.greenmask));
            out += char(channel(p, fb.redmask));
        }
        out.append(rowbytes - fb.width * 3, '\0');
    }
    std::FILE *f = std::fopen(argv[2], "wb");
    bool written = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "%s: cannot write the picture\n", argv[2]);
        return 2;
    }
    return 0;
}
