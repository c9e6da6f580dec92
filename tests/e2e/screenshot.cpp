// Keeps what an X server showed as a picture any viewer opens:
//
//   screenshot SCREEN PICTURE
//
// SCREEN is a frame buffer as Xvfb keeps it (its XWD screen file), PICTURE
// the PNG file written: the whole screen in its true colours, 8 bits a
// channel. Exit status 0 when written, 2 when the frame buffer cannot be
// read or the picture not written. The end-to-end runs keep the last screen
// of a failed run so.
#include <cstdint>
#include <cstdio>
#include <string>

#include "framebuffer.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCREEN PICTURE\n", argv[0]);
        return 2;
    }
    framebuffer fb;
    if (!load(argv[1], fb))
        return 2;
    const std::string out = png(fb);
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
