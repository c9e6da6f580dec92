// The display, the pictures and the base screen, through the program's own
// start-up in a fresh run folder: what loads, what a missing or unusable
// picture does, the base screen's lines and pixels, and showing a page.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "harness.h"
#include "pixels.h"
#include "screen/screen.h"

// SDL_DisplayFormat is wrapped in this test (see CMakeLists.txt) so that one
// conversion can be refused, as when memory runs out.
static int conversions = 0;
static int refuseconversion = -1;  // which conversion fails, from 0
extern "C" SDL_Surface *__real_SDL_DisplayFormat(SDL_Surface *surface);
extern "C" SDL_Surface *__wrap_SDL_DisplayFormat(SDL_Surface *surface) {
    if (conversions++ == refuseconversion) {
        SDL_SetError("the test refuses to convert");
        return nullptr;
    }
    return __real_SDL_DisplayFormat(surface);
}

// malloc is wrapped as well, so that building one font can run out of
// memory: the allocation of the font record, counted from 0 in load order.
static int fontrecords = 0;
static int refusefontrecord = -1;
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size) {
    if (size == sizeof(SFont_Font) && fontrecords++ == refusefontrecord)
        return nullptr;
    return __real_malloc(size);
}

using namespace harness;

namespace {

const char *const title = "VARNOX Supplemental Configurator v1.0";
const char *const credit = "by the ZARIZEZOZ authors";

// Every test starts with the screen's globals unset, as the program does,
// and releases what a failed start-up left loaded.
class Screen : public ScriptedSDL {
protected:
    void SetUp() override {
        ScriptedSDL::SetUp();
        realscreen = screen = background = nullptr;
        font_wh = font_ye = font_bl = font_gr = nullptr;
        conversions = 0;
        refuseconversion = -1;
        fontrecords = 0;
        refusefontrecord = -1;
    }
    void TearDown() override {
        if (!started) {
            SDL_FreeSurface(screen);
            freefonts();
            freesprites();
        }
        ScriptedSDL::TearDown();
    }
};

Uint32 pixel(SDL_Surface *s, int x, int y) { return harness::rawpixel(s, x, y); }

// Whether row y of a and b hold the same pixels in columns [from, to).
bool samerow(SDL_Surface *a, SDL_Surface *b, int y, int from = 0, int to = screenw) {
    for (int x = from; x < to; x++)
        if (pixel(a, x, y) != pixel(b, x, y))
            return false;
    return true;
}

// ---- Start-up: the display and the pictures -------------------------------

TEST_F(Screen, DisplayPageAndPicturesShareTheDisplayFormat) {
    start(1);
    ASSERT_TRUE(realscreen);
    EXPECT_EQ(realscreen->w, 320);
    EXPECT_EQ(realscreen->h, 240);
    EXPECT_EQ(realscreen->format->BitsPerPixel, 16);
    ASSERT_TRUE(screen);
    EXPECT_NE(screen, realscreen);
    EXPECT_EQ(screen->flags & SDL_HWSURFACE, 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 0);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->w, 320);
    EXPECT_EQ(background->h, 240);
    for (SDL_Surface *s : {screen, background, font_wh->Surface, font_ye->Surface,
                           font_bl->Surface, font_gr->Surface}) {
        EXPECT_EQ(s->format->BitsPerPixel, realscreen->format->BitsPerPixel);
        EXPECT_EQ(s->format->Rmask, realscreen->format->Rmask);
        EXPECT_EQ(s->format->Gmask, realscreen->format->Gmask);
        EXPECT_EQ(s->format->Bmask, realscreen->format->Bmask);
    }
}

// The display cannot be made: its line and start-up's, exit status 1, and
// nothing shown or loaded.
struct displaycase {
    const char *name;
    void (*fault)();
    const char *lines;
};

void PrintTo(const displaycase &c, std::ostream *os) { *os << c.name; }

// A start-up failure once SDL runs hands the display back: SDL quit, every
// joystick start-up opened closed before it (on the console, SDL's video
// driver puts the display's registers back as it quits).
void expecthandedback() {
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "SDL still runs after the failure";
    EXPECT_EQ(closedjoysticks(), openedjoysticks());
}

class DisplayFailure : public Screen, public testing::WithParamInterface<displaycase> {};

TEST_P(DisplayFailure, EndsTheProgramWithStatusOne) {
    GetParam().fault();
    setcontrollers(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().lines);
    EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(font_wh, nullptr);
    EXPECT_TRUE(pages().empty());
    expecthandedback();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DisplayFailure,
    testing::Values(displaycase{"video_mode", [] { failvideomode(true); },
                                "cannot open 320x240 display: the test refuses every video mode\n"
                                "Error creating display surfaces.\n"},
                    displaycase{"screen_surface", [] { failsurfaces(true); },
                                "cannot initialize screen surface: the test refuses every surface\n"
                                "Error creating display surfaces.\n"}),
    [](const testing::TestParamInfo<displaycase> &i) { return std::string(i.param.name); });

// One picture that cannot be used, in load order: those before it are
// loaded, it and those after it are not, and the program ends at start-up
// with its line and status 1, having shown nothing.
enum fault { missing, unconvertible, outofmemory };
struct picturecase {
    const char *name;
    fault what;
    int index;  // 0 to 3 the fonts in load order, 4 the background
};
constexpr const char *picturefiles[] = {
    "zarizezoz_files/fonts/font_wh.png", "zarizezoz_files/fonts/font_ye.png",
    "zarizezoz_files/fonts/font_bl.png", "zarizezoz_files/fonts/font_gr.png",
    "zarizezoz_files/images/background.png",
};

void PrintTo(const picturecase &c, std::ostream *os) { *os << c.name; }

class BadPicture : public Screen, public testing::WithParamInterface<picturecase> {};

TEST_P(BadPicture, StopsStartUpThere) {
    const picturecase &c = GetParam();
    const std::string file = picturefiles[c.index];
    std::string first;
    switch (c.what) {
    case missing:
        ASSERT_EQ(unlink(file.c_str()), 0);
        first = "Fatal error loading: " + file + "\n";
        break;
    case unconvertible:
        refuseconversion = c.index;  // one conversion per picture, in load order
        first = "cannot convert " + file + " to the display format: the test refuses to convert\n";
        break;
    case outofmemory:
        refusefontrecord = c.index;
        first = "cannot build the font of " + file + ": out of memory\n";
        break;
    }

    setcontrollers(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              first + (c.index < 4 ? "Error loading fonts.\n" : "Error loading sprites.\n"));
    EXPECT_TRUE(pages().empty());

    // The pictures after the bad one are there but never loaded.
    SFont_Font *const fonts[] = {font_wh, font_ye, font_bl, font_gr};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(fonts[i] != nullptr, i < c.index) << picturefiles[i];
    EXPECT_EQ(background, nullptr);
    EXPECT_EQ(conversions, c.what == missing ? c.index : c.index + 1);
    EXPECT_EQ(fontrecords, c.what == outofmemory ? c.index + 1 : std::min(c.index, 4));
    expecthandedback();
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BadPicture,
    testing::Values(picturecase{"font_wh_missing", missing, 0},
                    picturecase{"font_ye_missing", missing, 1},
                    picturecase{"font_bl_missing", missing, 2},
                    picturecase{"font_gr_missing", missing, 3},
                    picturecase{"background_missing", missing, 4},
                    picturecase{"font_wh_unconvertible", unconvertible, 0},
                    picturecase{"font_bl_unconvertible", unconvertible, 2},
                    picturecase{"background_unconvertible", unconvertible, 4},
                    picturecase{"font_wh_out_of_memory", outofmemory, 0},
                    picturecase{"font_gr_out_of_memory", outofmemory, 3}),
    [](const testing::TestParamInfo<picturecase> &i) { return std::string(i.param.name); });

// ---- The base screen --------------------------------------------------------

struct countcase {
    int controllers;
    const char *line;
};

void PrintTo(const countcase &c, std::ostream *os) {
    *os << c.controllers << " controllers";
}

class JoystickCount : public Screen, public testing::WithParamInterface<countcase> {};

TEST_P(JoystickCount, BaseScreenLines) {
    start(GetParam().controllers);
    drawbasescreen();
    EXPECT_EQ(basescreen(), (Page{{"wh", centred, 10, title},
                                  {"wh", centred, 20, credit},
                                  {"wh", 5, 228, GetParam().line}}));
}

INSTANTIATE_TEST_SUITE_P(Controllers, JoystickCount,
                         testing::Values(countcase{1, "0 usb joysticks detected"},
                                         countcase{2, "1 usb joysticks detected"},
                                         countcase{3, "2 usb joysticks detected"},
                                         countcase{5, "4 usb joysticks detected"}),
                         [](const testing::TestParamInfo<countcase> &i) {
                             return std::to_string(i.param.controllers);
                         });

// Whether any pixel in rows [top, top + 9) and columns [from, to) differs
// from the background.
bool drawnon(int top, int from, int to) {
    for (int y = top; y < top + 9; y++)
        if (!samerow(screen, background, y, from, to))
            return true;
    return false;
}

TEST_F(Screen, BaseScreenIsTheBackgroundWithItsThreeLines) {
    start(1);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 255, 0));  // a previous page
    drawbasescreen();

    // Outside the three text lines the page is the background, pixel for
    // pixel.
    for (int y = 0; y < screenh; y++) {
        const bool textrow = (y >= 10 && y < 19) || (y >= 20 && y < 29) || (y >= 228 && y < 237);
        if (!textrow) {
            EXPECT_TRUE(samerow(screen, background, y)) << "row " << y;
        }
    }
    // The texts stand where they were placed: centred, and from column 5.
    const int titlew = SFont_TextWidth(font_wh, title);
    const int creditw = SFont_TextWidth(font_wh, credit);
    const int titlex = 160 - titlew / 2, creditx = 160 - creditw / 2;
    EXPECT_TRUE(drawnon(10, titlex, titlex + titlew));
    EXPECT_FALSE(drawnon(10, 0, titlex - 1));
    EXPECT_FALSE(drawnon(10, titlex + titlew, screenw));
    EXPECT_TRUE(drawnon(20, creditx, creditx + creditw));
    EXPECT_FALSE(drawnon(20, 0, creditx - 1));
    EXPECT_FALSE(drawnon(20, creditx + creditw, screenw));
    const int countw = SFont_TextWidth(font_wh, "0 usb joysticks detected");
    EXPECT_TRUE(drawnon(228, 5, 5 + countw));
    EXPECT_FALSE(drawnon(228, 0, 4));
    EXPECT_FALSE(drawnon(228, 5 + countw, screenw));
}

TEST_F(Screen, SmallerBackgroundLeavesTheRestOfThePreviousPage) {
    putbackground(100, 50);
    if (HasFatalFailure())
        return;

    start(1);
    const Uint32 previous = SDL_MapRGB(screen->format, 0, 255, 0);
    SDL_FillRect(screen, nullptr, previous);
    drawbasescreen();
    EXPECT_EQ(pixel(screen, 2, 40), SDL_MapRGB(screen->format, 0, 0, 255));
    EXPECT_EQ(pixel(screen, 99, 49), SDL_MapRGB(screen->format, 0, 0, 255));
    EXPECT_EQ(pixel(screen, 100, 49), previous);
    EXPECT_EQ(pixel(screen, 2, 50), previous);
    EXPECT_EQ(pixel(screen, 319, 239), previous);
}

TEST_F(Screen, OnlyUpdateScreenShowsThePage) {
    start(1);
    SDL_FillRect(realscreen, nullptr, SDL_MapRGB(realscreen->format, 255, 0, 0));
    const Uint32 shown = pixel(realscreen, 0, 0);
    drawbasescreen();
    SDL_Rect box{40, 100, 30, 20};
    SDL_FillRect(screen, &box, SDL_MapRGB(screen->format, 0, 255, 0));
    for (int y = 0; y < screenh; y += 7)
        for (int x = 0; x < screenw; x += 7)
            ASSERT_EQ(pixel(realscreen, x, y), shown) << x << "," << y;

    updatescreen();
    for (int y = 0; y < screenh; y++)
        ASSERT_TRUE(samerow(realscreen, screen, y)) << "row " << y;
    EXPECT_EQ(pages().size(), 1u);
}

}  // namespace
