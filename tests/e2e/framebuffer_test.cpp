// The reader of Xvfb's screen files (framebuffer.h): the masks come from
// their own words of the header, every pixel reads in its true colours, and
// the picture a failed run keeps holds those colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framebuffer.h"

namespace {

struct layout {
    uint32_t bits;      // a pixel
    bool msbfirst;      // the pixels' byte order
    uint32_t red, green, blue;
};

const layout depth16 = {16, false, 0xf800, 0x07e0, 0x001f};
const layout depth24 = {32, true, 0xff0000, 0x00ff00, 0x0000ff};

void word(std::vector<unsigned char> &b, int n, uint32_t v) {
    for (int k = 0; k < 4; k++)
        b[4 * n + k] = static_cast<unsigned char>(v >> (8 * (3 - k)));
}

// An XWD file of one row of PIXELS (raw values) as Xvfb writes it, with a
// visual of class VISUAL, two colour entries after the header, and a
// window name that makes the header longer than its fixed words.
std::vector<unsigned char> xwdfile(const layout &l, const std::vector<uint32_t> &pixels,
                                   uint32_t visual = 4) {
    const uint32_t header = 4 * 25 + 8, bytes = l.bits / 8;
    const uint32_t line = uint32_t(pixels.size()) * bytes;
    std::vector<unsigned char> b(header + 2 * 12 + line, 0);
    // The words by their place in XWD's header (X11/XWDFile.h), written
    // out here rather than taken from the reader.
    word(b, 0, header);        // header_size
    word(b, 1, 7);             // file_version
    word(b, 2, 2);             // pixmap_format: ZPixmap
    word(b, 3, l.bits == 16 ? 16 : 24);  // pixmap_depth
    word(b, 4, uint32_t(pixels.size()));  // pixmap_width
    word(b, 5, 1);             // pixmap_height
    word(b, 7, l.msbfirst);    // byte_order
    word(b, 11, l.bits);       // bits_per_pixel
    word(b, 12, line);         // bytes_per_line
    word(b, 13, visual);       // visual_class
    word(b, 14, l.red);        // red_mask
    word(b, 15, l.green);      // green_mask
    word(b, 16, l.blue);       // blue_mask
    word(b, 17, 8);            // bits_per_rgb
    word(b, 18, 256);          // colormap_entries
    word(b, 19, 2);            // ncolors
    unsigned char *p = b.data() + header + 2 * 12;
    for (uint32_t v : pixels)
        for (uint32_t k = 0; k < bytes; k++)
            *p++ = static_cast<unsigned char>(v >> (8 * (l.msbfirst ? bytes - 1 - k : k)));
    return b;
}

struct colourcase {
    const char *what;
    layout l;
    uint32_t pixel;
    rgb want;
};

TEST(Framebuffer, ReadsEachPixelInItsTrueColours) {
    const colourcase cases[] = {
        {"red, 16 bits", depth16, 0xf800, {255, 0, 0}},
        {"green, 16 bits", depth16, 0x07e0, {0, 255, 0}},
        {"blue, 16 bits", depth16, 0x001f, {0, 0, 255}},
        {"white, 16 bits", depth16, 0xffff, {255, 255, 255}},
        {"a yellow, 16 bits", depth16, 0xffe0, {255, 255, 0}},
        // 16 of 31, 33 of 63, 8 of 31
        {"a mix, 16 bits", depth16, 16u << 11 | 33u << 5 | 8u, {131, 133, 65}},
        {"red, 24 bits", depth24, 0xff0000, {255, 0, 0}},
        {"a mix, 24 bits", depth24, 0x123456, {0x12, 0x34, 0x56}},
    };
    for (const colourcase &c : cases) {
        framebuffer fb;
        ASSERT_TRUE(parse(c.what, xwdfile(c.l, {0, c.pixel}), fb)) << c.what;
        EXPECT_EQ(fb.redmask, c.l.red) << c.what;
        EXPECT_EQ(fb.greenmask, c.l.green) << c.what;
        EXPECT_EQ(fb.bluemask, c.l.blue) << c.what;
        EXPECT_EQ(fb.colour(1, 0), c.want) << c.what;
        EXPECT_EQ(fb.colour(0, 0), (rgb{0, 0, 0})) << c.what;
    }
}

// The fault this guards against read red from the visual class's word: two
// levels of red. Every one of the 32 levels of a 16-bit red must differ.
TEST(Framebuffer, KeepsEveryLevelOfRed) {
    std::vector<uint32_t> reds;
    for (uint32_t r = 0; r < 32; r++)
        reds.push_back(r << 11);
    framebuffer fb;
    ASSERT_TRUE(parse("reds", xwdfile(depth16, reds), fb));
    for (uint32_t r = 1; r < 32; r++) {
        EXPECT_GT(fb.colour(r, 0)[0], fb.colour(r - 1, 0)[0]) << "red level " << r;
        EXPECT_EQ(fb.colour(r, 0)[1], 0) << "red level " << r;
        EXPECT_EQ(fb.colour(r, 0)[2], 0) << "red level " << r;
    }
}

TEST(Framebuffer, RefusesWhatIsNoTrueColourFrameBuffer) {
    framebuffer fb;
    EXPECT_FALSE(parse("pseudo colour", xwdfile(depth16, {0}, 3), fb));
    layout overlapping = depth16;
    overlapping.green = 0xfc00;
    EXPECT_FALSE(parse("overlapping masks", xwdfile(overlapping, {0}), fb));
    EXPECT_FALSE(parse("short", std::vector<unsigned char>(60, 0), fb));
    std::vector<unsigned char> cut = xwdfile(depth16, {0, 0, 0});
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(parse("cut short", cut, fb));
}

uint32_t bigword(const std::string &s, size_t at) {
    return uint32_t(static_cast<unsigned char>(s[at])) << 24 |
           uint32_t(static_cast<unsigned char>(s[at + 1])) << 16 |
           uint32_t(static_cast<unsigned char>(s[at + 2])) << 8 | static_cast<unsigned char>(s[at + 3]);
}

// The picture of a failed run: its IHDR says 8-bit RGB of the screen's
// size, and its pixel rows (stored blocks, read back here) are the
// screen's true colours.
TEST(Framebuffer, KeepsThePictureInTrueColours) {
    framebuffer fb;
    ASSERT_TRUE(parse("three", xwdfile(depth16, {0xf800, 0x07e0, 0x001f}), fb));
    const std::string file = png(fb);
    ASSERT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_EQ(file.substr(12, 4), "IHDR");
    EXPECT_EQ(bigword(file, 16), 3u);
    EXPECT_EQ(bigword(file, 20), 1u);
    EXPECT_EQ(file[24], 8);  // bits a channel
    EXPECT_EQ(file[25], 2);  // RGB
    const size_t idat = 8 + 12 + 13;
    ASSERT_EQ(file.substr(idat + 4, 4), "IDAT");
    const std::string z = file.substr(idat + 8, bigword(file, idat));
    // zlib's two bytes, one final stored block's five, the row, Adler-32.
    ASSERT_EQ(z.size(), 2 + 5 + 10 + 4u);
    EXPECT_EQ(z[2], 1);
    EXPECT_EQ(z.substr(7, 10), std::string("\0\xff\0\0\0\xff\0\0\0\xff", 10));
    EXPECT_EQ(file.substr(file.size() - 8, 4), "IEND");
}

}  // namespace
