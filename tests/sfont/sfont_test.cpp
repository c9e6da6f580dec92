// The bitmap font: small font pictures built here pixel by pixel, drawn onto
// a small target whose pixels are read back as text, and the shipped fonts
// checked against the glyph table they were drawn from.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "folder.h"
#include "glyphs.h"
#include "pixels.h"
#include "sfont/SFont.h"

// Makes the next allocation of a font record fail.
static bool failfontalloc = false;
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size) {
    if (failfontalloc && size == sizeof(SFont_Font)) {
        failfontalloc = false;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {

// ---- Pictures and targets as text ------------------------------------------
// In a font picture: 'M' marker, '.' empty, '#' and 'o' two ink colours.
// Read back from a target: the same letters, ' ' for the untouched target.
struct symbol {
    char c;
    Uint8 r, g, b;
};
constexpr symbol symbols[] = {
    {'M', 255, 0, 255}, {'.', 0, 0, 128}, {'#', 255, 255, 255},
    {'o', 0, 255, 0},   {' ', 128, 64, 0},
};

const symbol &symbolof(char c) {
    for (const symbol &s : symbols)
        if (s.c == c)
            return s;
    throw std::invalid_argument(std::string("no colour for '") + c + "'");
}

// Pixel formats a loaded font picture may have. With an alpha channel SDL
// blends by alpha and ignores the colour key, so drawing is checked on the
// others (the program converts its pictures to the display format first).
// In grb24 the marker colour's three bytes are no palindrome, so a 24-bit
// pixel read in the wrong byte order misses every marker.
enum depth { paletted8, rgb565, rgb24, bgr24, grb24, xrgb32, argb32 };
const char *depthname(depth d) {
    static const char *names[] = {"paletted8", "rgb565", "rgb24", "bgr24",
                                  "grb24",     "xrgb32", "argb32"};
    return names[d];
}

SDL_Surface *emptysurface(depth d, int w, int h) {
    switch (d) {
    case paletted8: {
        SDL_Surface *s = SDL_CreateRGBSurface(0, w, h, 8, 0, 0, 0, 0);
        SDL_Color colours[sizeof symbols / sizeof symbols[0]];
        for (size_t i = 0; i < sizeof symbols / sizeof symbols[0]; i++)
            colours[i] = {symbols[i].r, symbols[i].g, symbols[i].b, 0};
        SDL_SetColors(s, colours, 0, int(sizeof symbols / sizeof symbols[0]));
        return s;
    }
    case rgb565: return SDL_CreateRGBSurface(0, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    case rgb24: return SDL_CreateRGBSurface(0, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    case bgr24: return SDL_CreateRGBSurface(0, w, h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    case grb24: return SDL_CreateRGBSurface(0, w, h, 24, 0x00FF00, 0xFF0000, 0x0000FF, 0);
    case xrgb32: return SDL_CreateRGBSurface(0, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    case argb32:
        return SDL_CreateRGBSurface(0, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    }
    return nullptr;
}

void putpixel(SDL_Surface *s, int x, int y, char c) {
    const symbol &sym = symbolof(c);
    const Uint32 v = s->format->Amask ? SDL_MapRGBA(s->format, sym.r, sym.g, sym.b, 255)
                                      : SDL_MapRGB(s->format, sym.r, sym.g, sym.b);
    harness::putrawpixel(s, x, y, v);
}

SDL_Surface *picture(const std::vector<std::string> &rows, depth d = xrgb32) {
    SDL_Surface *s = emptysurface(d, int(rows.at(0).size()), int(rows.size()));
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[y].size(); x++)
            putpixel(s, int(x), int(y), rows[y][x]);
    return s;
}

struct fontfree {
    void operator()(SFont_Font *f) const { SFont_FreeFont(f); }
};
using fontptr = std::unique_ptr<SFont_Font, fontfree>;
struct surfacefree {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;

fontptr font(const std::vector<std::string> &rows, depth d = xrgb32) {
    return fontptr(SFont_InitFont(picture(rows, d)));
}

// A 32-bit target filled with the untouched colour.
surfaceptr target(int w, int h) {
    surfaceptr s(SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0));
    const symbol &paper = symbolof(' ');
    SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, paper.r, paper.g, paper.b));
    return s;
}

// A target row as letters; a colour that is none of ours reads as '?'. The
// match is loose because a 16-bit picture keeps only the top bits.
std::string row(SDL_Surface *s, int y) {
    std::string out;
    for (int x = 0; x < s->w; x++) {
        const Uint32 v = static_cast<Uint32 *>(s->pixels)[y * s->pitch / 4 + x];
        Uint8 r, g, b;
        SDL_GetRGB(v, s->format, &r, &g, &b);
        char c = '?';
        for (const symbol &sym : symbols)
            if (std::abs(r - sym.r) <= 12 && std::abs(g - sym.g) <= 12 && std::abs(b - sym.b) <= 12)
                c = sym.c;
        out += c;
    }
    return out;
}

std::vector<std::string> rows(SDL_Surface *s) {
    std::vector<std::string> out;
    for (int y = 0; y < s->h; y++)
        out.push_back(row(s, y));
    return out;
}

std::vector<int32_t> charpos(const SFont_Font *f) {
    return std::vector<int32_t>(f->CharPos, f->CharPos + f->Entries);
}

class Font : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

// ---- The small font most cases use -------------------------------------------
// '!' lies between a 1-pixel run (column 0) and a 3-pixel run (3 to 5), '"'
// between that and another 1-pixel run (9). 'o' pixels stand below the runs,
// where the drawn rectangles reach into them.
const std::vector<std::string> twoglyphs = {
    "M..MMM...M.",
    "o#.ooo#.#o.",
    "...o.o.#.o.",
};

class FontAtDepth : public ::testing::TestWithParam<depth> {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

TEST_P(FontAtDepth, ScanFindsRunsAndEnd) {
    fontptr f = font(twoglyphs, GetParam());
    ASSERT_TRUE(f);
    EXPECT_EQ(charpos(f.get()), (std::vector<int32_t>{0, 1, 3, 6, 9, 10}));
    EXPECT_EQ(f->MaxPos, 10);  // width - 1: the last column is no marker
    EXPECT_EQ(SFont_TextHeight(f.get()), 2);

    // A marker in the last column: the counter passes the width.
    fontptr edge = font({"M.M", "o#o"}, GetParam());
    EXPECT_EQ(charpos(edge.get()), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(edge->MaxPos, 3);
}

// One text drawn at one pen column: what lands on a 20x2 target, and the
// width SFont_TextWidth gives for it.
struct drawcase {
    const char *name;
    const char *text;
    int x;
    const char *row0, *row1;
    int width;
};

const drawcase drawcases[] = {
    // Run of 1 before '!': the rectangle starts on the run's column, one
    // left of the pen, and takes in the left column of the 3-pixel run.
    {"one_pixel_run", "!", 5, "    o# o            ", "       o            ", 2},
    // Run of 3 before '"': 10 - 1.5 truncates to 8, the body lands at 10.
    {"three_pixel_run_pen_10", "\"", 10, "        oo# #       ", "         o #        ", 3},
    // 1 - 1.5 = -0.5 truncates to 0: the body lands one right of the pen.
    {"three_pixel_run_pen_1", "\"", 1, "oo# #               ", " o #                ", 3},
    // 0 - 0.5 = -0.5 truncates to 0 as well.
    {"one_pixel_run_pen_0", "!", 0, "o# o                ", "   o                ", 2},
    // Later glyphs are drawn over the rectangles of earlier ones.
    {"two_glyphs", "!\"", 5, "    ooo# #          ", "      oo#           ", 5},
    // Blanks and codes without a glyph draw nothing and advance by 2, the
    // body of glyph 0.
    {"space", " !", 5, "      o# o          ", "         o          ", 4},
    {"past_maxpos", "&!", 5, "      o# o          ", "         o          ", 4},
    {"byte_255", "\xff!", 5, "      o# o          ", "         o          ", 4},
    {"past_last_glyph", "#$!", 5, "        o# o        ", "           o        ", 6},
    {"empty", "", 5, "                    ", "                    ", 0},
    // The pen at exactly the width still blits (the run's inner columns
    // land on 18 and 19); one past it stops.
    {"pen_at_width", "\"", 20, "                  oo", "                   o", 3},
    {"pen_past_width", "\"", 21, "                    ", "                    ", 3},
    {"second_glyph_at_width", "\"\"", 17, "               oo#oo", "                o #o", 6},
    {"second_glyph_past_width", "\"\"", 18, "                oo# ", "                 o #", 6},
};

TEST_P(FontAtDepth, DrawsAndMeasures) {
    fontptr f = font(twoglyphs, GetParam());
    for (const drawcase &c : drawcases) {
        SCOPED_TRACE(c.name);
        surfaceptr t = target(20, 2);
        SFont_Write(t.get(), f.get(), c.x, 0, c.text);
        EXPECT_EQ(rows(t.get()), (std::vector<std::string>{c.row0, c.row1}));
        EXPECT_EQ(SFont_TextWidth(f.get(), c.text), c.width);
    }
}

TEST_P(FontAtDepth, EveryCodeUpToSpaceIsBlank) {
    fontptr f = font(twoglyphs, GetParam());
    for (int code = 1; code <= 32; code++) {
        SCOPED_TRACE(code);
        const char text[] = {char(code), '!', '\0'};
        surfaceptr t = target(20, 2);
        SFont_Write(t.get(), f.get(), 5, 0, text);
        EXPECT_EQ(row(t.get(), 0), "      o# o          ");
        EXPECT_EQ(SFont_TextWidth(f.get(), text), 4);
    }
}

TEST_P(FontAtDepth, ColourKeyIsTheBottomLeftPixel) {
    // The bottom-left pixel is ink here: that ink is never drawn, while the
    // picture's empty colour is.
    fontptr f = font({"M...M", "#.o#.", "#o.#."}, GetParam());
    surfaceptr t = target(6, 2);
    SFont_Write(t.get(), f.get(), 1, 0, "!");
    EXPECT_EQ(rows(t.get()), (std::vector<std::string>{" .o   ", " o.   "}));
}

INSTANTIATE_TEST_SUITE_P(Depths, FontAtDepth,
                         ::testing::Values(paletted8, rgb565, rgb24, bgr24, grb24, xrgb32),
                         [](const ::testing::TestParamInfo<depth> &i) { return depthname(i.param); });

TEST_F(Font, NullTextDrawsAndMeasuresNothing) {
    fontptr f = font(twoglyphs);
    surfaceptr t = target(20, 2);
    SFont_Write(t.get(), f.get(), 5, 0, nullptr);
    SFont_WriteCenter(t.get(), f.get(), 0, nullptr);
    EXPECT_EQ(rows(t.get()), (std::vector<std::string>{std::string(20, ' '), std::string(20, ' ')}));
    EXPECT_EQ(SFont_TextWidth(f.get(), nullptr), 0);
}

TEST_F(Font, CentresOnHalfWidthMinusHalfText) {
    fontptr f = font(twoglyphs);
    // 49 times '!' (2 each) and one '"' (3): 101 pixels.
    const std::string text = std::string(49, '!') + "\"";
    ASSERT_EQ(SFont_TextWidth(f.get(), text.c_str()), 101);
    surfaceptr t = target(320, 2);
    SFont_WriteCenter(t.get(), f.get(), 0, text.c_str());
    // The first body column is at 160 - 50, the run's column just left of it.
    EXPECT_EQ(row(t.get(), 0).substr(107, 5), "  o#o");

    // An odd width halves toward zero: 21 / 2 - 2 / 2 = 9.
    surfaceptr odd = target(21, 2);
    SFont_WriteCenter(odd.get(), f.get(), 0, "!");
    EXPECT_EQ(row(odd.get(), 0), "        o# o         ");
}

TEST_F(Font, TextWiderThanTheSurfaceStartsLeftOfIt) {
    // 12 glyphs of 2 pixels on a 20-pixel target: x = 10 - 12 = -2. The
    // glyphs left of column 0 are clipped and drawing goes on; at pens -2
    // and 0 the rectangle's column lands on the pen (-2.5 and -0.5
    // truncated), so those bodies stand one right of their pen.
    fontptr f = font({"M..M", ".#o."});
    surfaceptr t = target(20, 1);
    SFont_WriteCenter(t.get(), f.get(), 0, "!!!!!!!!!!!!");
    EXPECT_EQ(row(t.get(), 0), "o##o#o#o#o#o#o#o#o#o");
}

// Pens and rows far off the target, beyond what SDL_Rect's 16-bit fields
// hold, draw nothing, wherever the numbers would wrap to. The font's leading
// run is 300 pixels wide, so the rectangle starts 150 left of the pen.
TEST_F(Font, PositionsFarOffTheTargetDrawNothing) {
    fontptr f = font({std::string(300, 'M') + "..M", "." + std::string(299, 'o') + "#.o"});
    const struct {
        const char *name;
        int x, y;
    } cases[] = {
        {"pen_wrapping_to_column_4", -65536 + 154, 0},
        {"pen_at_int_min", INT_MIN, 0},
        {"row_wrapping_to_0_from_below", 200, 65536},
        {"row_wrapping_to_0_from_above", 200, -65536},
        {"row_at_int_max", 200, INT_MAX},
        {"row_at_int_min", 200, INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        surfaceptr t = target(20, 2);
        SFont_Write(t.get(), f.get(), c.x, c.y, "!!");
        EXPECT_EQ(rows(t.get()), (std::vector<std::string>{std::string(20, ' '), std::string(20, ' ')}));
    }
    // The same font still lands where it should: body at the pen, and the
    // inner half of the leading run left of it.
    surfaceptr t = target(20, 1);
    SFont_Write(t.get(), f.get(), 10, 0, "!");
    EXPECT_EQ(row(t.get(), 0), "oooooooooo#         ");
}

TEST_F(Font, TextTooWideForAnIntMeasuresIntMax) {
    // Glyph 0 is 16000 columns wide (SDL 1.2 makes no surface of 16384 or
    // more): 140000 of them make 2.24e9 pixels.
    fontptr f = font({"M" + std::string(16000, '.') + "M", "." + std::string(16000, '#') + "."});
    ASSERT_TRUE(f);
    const std::string text(140000, '!');
    EXPECT_EQ(SFont_TextWidth(f.get(), text.substr(0, 134000).c_str()), 2144000000);
    EXPECT_EQ(SFont_TextWidth(f.get(), text.c_str()), INT_MAX);
    // Centred, the text starts far left of the target and one of its
    // glyphs covers the whole target.
    surfaceptr t = target(20, 1);
    SFont_WriteCenter(t.get(), f.get(), 0, text.c_str());
    EXPECT_EQ(row(t.get(), 0), std::string(20, '#'));
}

TEST_F(Font, LineClippedAtTheTopKeepsItsRowForEveryGlyph) {
    // Row 1 of the picture falls above the target, rows 2 and 3 land on
    // target rows 0 and 1, for the third glyph as for the first.
    fontptr f = font({"M..M", ".##.", ".o#.", ".#o."});
    surfaceptr t = target(8, 2);
    SFont_Write(t.get(), f.get(), 1, -1, "!!!");
    EXPECT_EQ(rows(t.get()), (std::vector<std::string>{" o#o#o# ", " #o#o#o "}));
}

TEST_F(Font, CodesAbove127AreUnsigned) {
    // 130 glyphs of one column each: code 161 is glyph 128, drawn '#'.
    std::string markers, ink;
    for (int k = 0; k < 130; k++) {
        markers += "M.";
        ink += k == 128 ? ".#" : ".o";
    }
    fontptr f = font({markers + "M", ink + "."});
    ASSERT_EQ(f->Entries, 2 * 131);
    surfaceptr t = target(4, 1);
    SFont_Write(t.get(), f.get(), 1, 0, "\xa1");
    EXPECT_EQ(row(t.get(), 0), " #  ");
}

TEST_F(Font, UnwrittenEntriesAreNeverRead) {
    fontptr f = font(twoglyphs);
    ASSERT_EQ(f->Entries, 6);
    for (int i = f->Entries; i < 512; i++)
        f->CharPos[i] = 1000000 + i;  // whatever the record held before
    const char *text = "#$!\"%";      // two codes past the last glyph, two glyphs, one more
    EXPECT_EQ(SFont_TextWidth(f.get(), text), 2 + 2 + 2 + 3 + 2);
    surfaceptr t = target(20, 2);
    SFont_Write(t.get(), f.get(), 1, 0, text);
    EXPECT_EQ(row(t.get(), 0), "    ooo# #          ");
}

TEST_F(Font, KeepsTheFirst256Runs) {
    std::string markers;
    for (int k = 0; k < 300; k++)
        markers += "M.";
    fontptr f = font({markers, std::string(markers.size(), 'o')});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Entries, 512);
    EXPECT_EQ(f->CharPos[510], 510);  // run 255 at column 510
    EXPECT_EQ(f->CharPos[511], 511);
    EXPECT_EQ(f->MaxPos, 599);        // the scan still runs to the end of the row
}

// Pictures with few or no runs, and the smallest pictures, at every depth.
struct tinycase {
    const char *name;
    std::vector<std::string> rows;
    int entries, maxpos, height;
    int width;  // of "! !"
};

TEST_F(Font, TinyPicturesNeverCrash) {
    const tinycase cases[] = {
        {"one_pixel_marker", {"M"}, 2, 1, 0, 0},
        {"one_pixel_other", {"#"}, 0, 0, 0, 0},
        {"one_row_with_glyph", {"M#M"}, 4, 3, 0, 3},  // a blank still advances 1
        {"one_column", {"M", "#", "."}, 2, 1, 2, 0},
        {"no_runs", {"....", "#o#o"}, 0, 3, 1, 0},
        {"one_run", {"MM..", "#o#o"}, 2, 3, 1, 0},
    };
    for (depth d : {paletted8, rgb565, rgb24, bgr24, grb24, xrgb32, argb32})
        for (const tinycase &c : cases) {
            SCOPED_TRACE(std::string(depthname(d)) + " " + c.name);
            fontptr f = font(c.rows, d);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->Entries, c.entries);
            EXPECT_EQ(f->MaxPos, c.maxpos);
            EXPECT_EQ(SFont_TextHeight(f.get()), c.height);
            EXPECT_EQ(SFont_TextWidth(f.get(), "! !"), c.width);
            surfaceptr t = target(6, 2);
            SFont_Write(t.get(), f.get(), 0, 0, "! !");
            SFont_WriteCenter(t.get(), f.get(), 0, "! !");
            EXPECT_EQ(row(t.get(), 0), "      ");  // none holds a glyph with rows
        }
}

TEST_F(Font, EmptySurfaceGivesAnEmptyFont) {
    fontptr f(SFont_InitFont(SDL_CreateRGBSurface(0, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0)));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Entries, 0);
    EXPECT_EQ(SFont_TextWidth(f.get(), "!"), 0);
}

// The colour key is the raw pixel value as SDL itself stores it, whatever
// the order of the three colour bytes and of the host.
TEST_F(Font, ColourKeyOf24BitPicturesIsSDLsOwnPixelValue) {
    for (depth d : {rgb24, bgr24, grb24}) {
        SCOPED_TRACE(depthname(d));
        SDL_Surface *pic = emptysurface(d, 3, 2);
        const Uint32 ink = SDL_MapRGB(pic->format, 0x11, 0x22, 0x33);
        SDL_FillRect(pic, nullptr, ink);
        fontptr f(SFont_InitFont(pic));
        EXPECT_TRUE(pic->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(pic->format->colorkey, ink);
    }
}

// A 24-bit picture whose red mask lies in the top byte, which no 3-byte
// pixel holds: no pixel can be the marker, and nothing past the pixel data
// is read (the buffer is exactly one row of four pixels).
TEST_F(Font, TwentyFourBitMasksInTheTopByteReadOnlyThePixels) {
    std::vector<Uint8> bytes(3 * 4, 0xFF);
    SDL_Surface *pic = SDL_CreateRGBSurfaceFrom(bytes.data(), 4, 1, 24, 3 * 4, 0xFF000000,
                                                0x00FF0000, 0x0000FF00, 0);
    if (!pic)  // sdl12-compat, over SDL2, refuses such masks outright
        GTEST_SKIP() << "this SDL makes no such picture: " << SDL_GetError();
    fontptr f(SFont_InitFont(pic));
    EXPECT_EQ(f->Entries, 0);
    EXPECT_EQ(f->MaxPos, 3);
    EXPECT_EQ(pic->format->colorkey, 0xFFFFFFu);
}

// Pictures made from a caller's buffer whose rows are no multiple of the
// pixel size apart: the marker scan and the colour key find the pixels
// where the pitch puts them.
TEST_F(Font, RowPitchThatIsNoMultipleOfThePixelSize) {
    const struct {
        const char *name;
        int bits;
        Uint32 r, g, b;
    } cases[] = {
        {"rgb565", 16, 0xF800, 0x07E0, 0x001F},
        {"xrgb32", 32, 0xFF0000, 0x00FF00, 0x0000FF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int pitch = 3 * c.bits / 8 + 1;
        std::vector<Uint8> bytes(size_t(3 * pitch), 0);
        SDL_Surface *pic =
            SDL_CreateRGBSurfaceFrom(bytes.data(), 3, 3, c.bits, pitch, c.r, c.g, c.b, 0);
        ASSERT_TRUE(pic);
        const Uint32 pink = SDL_MapRGB(pic->format, 255, 0, 255);
        const Uint32 ink = SDL_MapRGB(pic->format, 0x40, 0x80, 0xC0);
        harness::putrawpixel(pic, 0, 0, pink);
        harness::putrawpixel(pic, 2, 0, pink);
        harness::putrawpixel(pic, 0, 2, ink);
        fontptr f(SFont_InitFont(pic));
        EXPECT_EQ(charpos(f.get()), (std::vector<int32_t>{0, 1, 2, 3}));
        EXPECT_EQ(pic->format->colorkey, ink);
    }
}

TEST_F(Font, NullPictureGivesNull) { EXPECT_EQ(SFont_InitFont(nullptr), nullptr); }

TEST_F(Font, FailedAllocationGivesNullAndReleasesThePicture) {
    SDL_Surface *pic = picture(twoglyphs);
    pic->refcount++;  // keep it alive to see what the font did with it
    failfontalloc = true;
    EXPECT_EQ(SFont_InitFont(pic), nullptr);
    EXPECT_FALSE(failfontalloc) << "the record was not allocated with malloc";
    EXPECT_EQ(pic->refcount, 1);  // freed once, by the font module
    SDL_FreeSurface(pic);
}

// ---- The shipped fonts -----------------------------------------------------

class ShippedFonts : public Font {
protected:
    void SetUp() override {
        Font::SetUp();
        // As the program has them: converted to the 16-bit display format.
        ASSERT_TRUE(SDL_SetVideoMode(320, 240, 16, 0)) << SDL_GetError();
        for (const pictures::fontpicture &p : pictures::fontpictures) {
            const std::string path = harness::sourcefiles() + "/fonts/" + p.file;
            surfaceptr loaded(IMG_Load(path.c_str()));
            ASSERT_TRUE(loaded) << path;
            fonts.emplace_back(SFont_InitFont(SDL_DisplayFormat(loaded.get())));
            ASSERT_TRUE(fonts.back()) << path;
        }
    }
    std::vector<fontptr> fonts;
};

TEST_F(ShippedFonts, HoldEveryGlyphWithItsWidth) {
    for (size_t i = 0; i < fonts.size(); i++) {
        SCOPED_TRACE(pictures::fontpictures[i].file);
        const SFont_Font *f = fonts[i].get();
        // A run before each glyph of the codes 33 to 126 and one after the last.
        EXPECT_EQ(f->Entries, 2 * (94 + 1));
        EXPECT_EQ(SFont_TextHeight(f), pictures::glyphrows);
        EXPECT_LE(SFont_TextHeight(f), 9);  // lines 10 apart never touch
        for (int k = 0; k < pictures::glyphcount; k++) {
            const pictures::glyph &g = pictures::glyphs[k];
            const char text[] = {g.code, '\0'};
            EXPECT_EQ(SFont_TextWidth(f, text), pictures::bodywidth(g)) << g.code;
        }
        EXPECT_EQ(SFont_TextWidth(f, " "), pictures::bodywidth(pictures::glyphs[0]));
    }
}

// Each glyph drawn alone: ink where the table has it, the shadow one pixel
// down and right of it, nothing else.
TEST_F(ShippedFonts, DrawTheGlyphTable) {
    const int pen = 2;
    for (size_t i = 0; i < fonts.size(); i++) {
        const pictures::rgb ink = pictures::fontpictures[i].ink;
        for (const pictures::glyph &g : pictures::glyphs) {
            SCOPED_TRACE(std::string(pictures::fontpictures[i].file) + " '" + g.code + "'");
            surfaceptr t(SDL_CreateRGBSurface(0, 12, pictures::glyphrows, 32, 0xFF0000, 0xFF00,
                                              0xFF, 0));
            SDL_FillRect(t.get(), nullptr, SDL_MapRGB(t->format, 128, 64, 0));
            const char text[] = {g.code, '\0'};
            SFont_Write(t.get(), fonts[i].get(), pen, 0, text);

            auto inked = [&](int r, int c) {
                return r >= 0 && c >= 0 && c < pictures::inkwidth(g) && g.rows[r][c] == '#';
            };
            std::vector<std::string> want, got;
            for (int r = 0; r < pictures::glyphrows; r++) {
                std::string w, s;
                for (int x = 0; x < t->w; x++) {
                    const int c = x - pen;
                    w += inked(r, c) ? '#' : inked(r - 1, c - 1) ? 's' : ' ';
                    Uint8 cr, cg, cb;
                    SDL_GetRGB(static_cast<Uint32 *>(t->pixels)[r * t->pitch / 4 + x], t->format,
                               &cr, &cg, &cb);
                    auto near = [&](pictures::rgb colour) {
                        return std::abs(cr - colour.r) <= 8 && std::abs(cg - colour.g) <= 8 &&
                               std::abs(cb - colour.b) <= 8;
                    };
                    s += near(ink) ? '#' : near(pictures::shadow) ? 's'
                         : near({128, 64, 0})                    ? ' '
                                                                 : '?';
                }
                want.push_back(w);
                got.push_back(s);
            }
            EXPECT_EQ(got, want);
        }
    }
}

// Drawn on the 16-bit display, the four fonts show four different colours,
// and each font's colour key is the transparent colour of its picture.
TEST_F(ShippedFonts, DrawInColoursOfTheirOwn) {
    SDL_Surface *display = SDL_GetVideoSurface();
    std::vector<std::vector<Uint32>> drawn;  // the colours each font put down
    for (const fontptr &font : fonts) {
        surfaceptr t(SDL_CreateRGBSurface(0, 100, pictures::glyphrows, 16,
                                          display->format->Rmask, display->format->Gmask,
                                          display->format->Bmask, 0));
        const Uint32 fill = SDL_MapRGB(t->format, 128, 64, 0);
        SDL_FillRect(t.get(), nullptr, fill);
        SFont_Write(t.get(), font.get(), 2, 0, "AMW#");
        std::vector<Uint32> colours;
        for (int y = 0; y < t->h; y++)
            for (int x = 0; x < t->w; x++) {
                const Uint32 v = static_cast<Uint16 *>(t->pixels)[y * t->pitch / 2 + x];
                if (v != fill && std::find(colours.begin(), colours.end(), v) == colours.end())
                    colours.push_back(v);
            }
        std::sort(colours.begin(), colours.end());
        EXPECT_FALSE(colours.empty());
        drawn.push_back(colours);
    }
    for (size_t a = 0; a < drawn.size(); a++)
        for (size_t b = a + 1; b < drawn.size(); b++)
            EXPECT_NE(drawn[a], drawn[b]) << pictures::fontpictures[a].file << " and "
                                          << pictures::fontpictures[b].file;
    const Uint32 key = SDL_MapRGB(display->format, pictures::transparent.r,
                                  pictures::transparent.g, pictures::transparent.b);
    for (const fontptr &font : fonts) {
        EXPECT_TRUE(font->Surface->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(font->Surface->format->colorkey, key);
    }
}

}  // namespace
