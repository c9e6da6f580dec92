// Every page the program shows is, pixel for pixel, what drawing its lines
// plainly gives: the background, the base screen's lines, then the page's
// lines, each with the font module, over what the previous page left. The
// program keeps parts of its pages composed and copies them; this holds it
// to the plain drawing. (The page tests check that the lines themselves are
// the right ones.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bindings/bindings.h"
#include "harness.h"
#include "wizarditems.h"
#include "screen/screen.h"
#include "ui/ui.h"

using namespace harness;

namespace {

void drawline(SDL_Surface *on, const Line &line) {
    const SFont_Font *font = fontnamed(line.font);
    ASSERT_NE(font, nullptr) << line;
    if (line.x == centred)
        SFont_WriteCenter(on, font, line.y, line.text.c_str());
    else
        SFont_Write(on, font, line.x, line.y, line.text.c_str());
}

// The first pixel (x, y) where a and b differ, or "" when they do not.
std::string firstdifference(SDL_Surface *a, SDL_Surface *b) {
    for (int y = 0; y < a->h; y++) {
        const Uint8 *ra = static_cast<const Uint8 *>(a->pixels) + y * a->pitch;
        const Uint8 *rb = static_cast<const Uint8 *>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w * a->format->BytesPerPixel; x++)
            if (ra[x] != rb[x])
                return std::to_string(x / a->format->BytesPerPixel) + "," + std::to_string(y);
    }
    return "";
}

// The plain drawing of every page shown, kept up beside the program's.
class Pixels : public ScriptedSDL {
protected:
    void TearDown() override {
        onpage(nullptr);
        if (plain)
            SDL_FreeSurface(plain);
        ScriptedSDL::TearDown();
    }

    // Starts the program and compares each page it shows from now on.
    void watch(int controllers) {
        start(controllers);
        loaddefaults();
        plain = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
        ASSERT_NE(plain, nullptr);
        onpage([this](size_t index) {
            SDL_UpperBlit(background, nullptr, plain, nullptr);
            for (const Line &line : basescreen())
                drawline(plain, line);
            for (const Line &line : pages()[index])
                drawline(plain, line);
            compared++;
            const std::string at = firstdifference(realscreen, plain);
            EXPECT_EQ(at, "") << "page " << index << " differs from its plain drawing at " << at;
        });
    }

    SDL_Surface *plain = nullptr;
    int compared = 0;
};

// A font picture of the run folder replaced by what change makes of it (a
// BMP: IMG_Load reads it whatever its name says). change takes the picture
// and gives the one to save, the same or a new one.
void replacefont(const char *name, SDL_Surface *(*change)(SDL_Surface *)) {
    const std::string file = std::string("zarizezoz_files/fonts/") + name + ".png";
    SDL_Surface *font = IMG_Load(file.c_str());
    ASSERT_NE(font, nullptr) << file;
    SDL_Surface *changed = change(font);
    if (changed != font)
        SDL_FreeSurface(font);
    ASSERT_NE(changed, nullptr) << file;
    ASSERT_EQ(unlink(file.c_str()), 0);  // a link to the shipped picture
    ASSERT_EQ(SDL_SaveBMP(changed, file.c_str()), 0);
    SDL_FreeSurface(changed);
}

// The pixel that gives a font picture its transparent colour.
const Uint8 *transparentpixel(SDL_Surface *font) {
    return static_cast<const Uint8 *>(font->pixels) + (font->h - 1) * font->pitch;
}

// Every other glyph pixel below the marker row, the bottom row included,
// turns transparent.
int thinned = 0;
SDL_Surface *thin(SDL_Surface *font) {
    SDL_LockSurface(font);
    const int bpp = font->format->BytesPerPixel;
    const Uint8 *transparent = transparentpixel(font);
    for (int y = 1; y < font->h; y++)
        for (int x = y % 2; x < font->w; x += 2) {
            Uint8 *p = static_cast<Uint8 *>(font->pixels) + y * font->pitch + x * bpp;
            if (std::memcmp(p, transparent, bpp) != 0) {
                std::memcpy(p, transparent, bpp);
                thinned++;
            }
        }
    SDL_UnlockSurface(font);
    return font;
}

// Four transparent rows more below the glyphs: a font taller than the gap
// of 10 rows between two entries of the menu.
const int extrarows = 4;
SDL_Surface *taller(SDL_Surface *font) {
    const SDL_PixelFormat *f = font->format;
    SDL_Surface *tall = SDL_CreateRGBSurface(0, font->w, font->h + extrarows, f->BitsPerPixel,
                                             f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!tall || f->BytesPerPixel < 2)  // a palette would need copying too
        return nullptr;
    SDL_LockSurface(font);
    SDL_LockSurface(tall);
    const int bpp = f->BytesPerPixel;
    for (int y = 0; y < tall->h; y++)
        for (int x = 0; x < tall->w; x++) {
            const Uint8 *from = y < font->h ? static_cast<const Uint8 *>(font->pixels) +
                                                  y * font->pitch + x * bpp
                                            : transparentpixel(font);
            std::memcpy(static_cast<Uint8 *>(tall->pixels) + y * tall->pitch + x * bpp, from,
                        bpp);
        }
    SDL_UnlockSurface(tall);
    SDL_UnlockSurface(font);
    return tall;
}

void tallfonts() {
    for (const char *name : {"font_ye", "font_bl", "font_gr"})
        replacefont(name, taller);
}

struct menucase {
    const char *name;
    int controllers;
    void (*fonts)();     // changes the fonts first; null: the shipped ones
    bool overlapping;    // the entries' rows overlap in those fonts
};

void PrintTo(const menucase &c, std::ostream *os) { *os << c.name; }

class MenuPixels : public Pixels, public testing::WithParamInterface<menucase> {};

// The cursor down over every entry and back up, then each Yes/No page with
// its answer moved both ways.
TEST_P(MenuPixels, EveryPageIsItsPlainDrawing) {
    if (GetParam().fonts) {
        GetParam().fonts();
        if (HasFailure())
            return;
    }
    watch(GetParam().controllers);
    ASSERT_EQ(SFont_TextHeight(font_bl) > 10, GetParam().overlapping)
        << "the fonts are not what the case says (the least gap between entries is 10)";
    for (int i = 0; i < 6; i++)
        when_waiting(press(btn_down));
    for (int i = 0; i < 6; i++)
        when_waiting(press(btn_up));
    for (int entry : {5, 4}) {  // defaults, abandon: Yes, No, then No taken
        for (int i = 0; i < entry; i++)
            when_waiting(press(btn_down));
        for (int b : {btn_a, btn_left, btn_right, btn_a})
            when_waiting(press(b));
        for (int i = 0; i < entry; i++)
            when_waiting(press(btn_up));
    }
    for (int b : {btn_down, btn_down, btn_down, btn_a,  // the save page
                  btn_right, btn_left, btn_right, btn_a})
        when_waiting(press(b));
    EXPECT_THROW(mainmenu(), OutOfInput);
    EXPECT_GE(compared, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, MenuPixels,
    testing::Values(menucase{"console_only", 1, nullptr, false},
                    menucase{"one_usb", 2, nullptr, false}, menucase{"two_usb", 3, nullptr, false},
                    menucase{"three_usb", 4, nullptr, false},
                    // Entries that overlap: the cursor's rows cannot be put back
                    // without taking part of the entry below.
                    menucase{"tall_fonts", 3, tallfonts, true}),
    [](const testing::TestParamInfo<menucase> &i) { return std::string(i.param.name); });

// The menu with a yellow font whose glyphs leave out pixels the other
// fonts draw: the cursor's entry must not show the blue one through it, on
// any of its rows.
TEST_F(Pixels, TheCursorsEntryShowsOnlyItsOwnGlyphs) {
    thinned = 0;
    replacefont("font_ye", thin);
    if (HasFatalFailure())
        return;
    ASSERT_GT(thinned, 100);

    watch(3);
    for (int b : {btn_down, btn_down, btn_down, btn_up, btn_up, btn_up})
        when_waiting(press(b));
    EXPECT_THROW(mainmenu(), OutOfInput);
    EXPECT_EQ(compared, 7);
}

// A whole console run: every item, with its confirmation frames between,
// and the completion page.
TEST_F(Pixels, EveryWizardPageIsItsPlainDrawing) {
    watch(1);
    for (int b : consoleanswers())
        when_waiting(press(b));
    when_waiting(press(btn_a));  // ends the completion page
    EXPECT_EQ(reconfigurejoy(0), 1);
    EXPECT_EQ(compared, wizardpages(0));
}

// Backgrounds that leave part of the screen uncovered, or let it show
// through: each page is drawn over what the page before left there.
struct backgroundcase {
    const char *name;
    int width, height;
    bool transparentband;  // its middle rows of a transparent colour
};

void PrintTo(const backgroundcase &c, std::ostream *os) { *os << c.name; }

class BackgroundPixels : public Pixels, public testing::WithParamInterface<backgroundcase> {};

TEST_P(BackgroundPixels, EachPageKeepsWhatThePreviousPageLeft) {
    const backgroundcase &c = GetParam();
    putbackground(c.width, c.height, c.transparentband);
    if (HasFatalFailure())
        return;

    watch(3);
    ASSERT_EQ(background->w, c.width);
    ASSERT_EQ(background->h, c.height);
    ASSERT_EQ((background->flags & SDL_SRCCOLORKEY) != 0, c.transparentband)
        << "the picture did not load with a colour key";
    // Down and up again, into the wizard for USB joystick 1, two items.
    for (int b : {btn_down, btn_down, btn_down, btn_up, btn_up, btn_a})
        when_waiting(press(b));
    when_waiting(joybutton(1, 0));
    when_waiting(joybutton(1, 1));
    EXPECT_THROW(mainmenu(), OutOfInput);
    EXPECT_GE(compared, 6 + 2 + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, BackgroundPixels,
    testing::Values(backgroundcase{"small_100x50", 100, 50, false},
                    backgroundcase{"full_width_320x100", 320, 100, false},
                    backgroundcase{"transparent_band", 320, 240, true}),
    [](const testing::TestParamInfo<backgroundcase> &i) { return std::string(i.param.name); });

}  // namespace
