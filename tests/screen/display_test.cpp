// The display window: on a desktop a titled window scaled up by a whole
// number, chosen by the desktop's size or by ZARIZEZOZ_SCALE, on which every
// page shows pixel for pixel; on the console the page's own size, whatever
// the environment says.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/startup.h"
#include "harness.h"
#include "wizarditems.h"
#include "screen/screen.h"

// SDL_GetVideoInfo is wrapped in this test (see CMakeLists.txt) so that the
// dummy video driver can report a desktop of any size before the first
// video mode, as a desktop's driver does.
static int desktopw = 0, desktoph = 0;  // 0: as the dummy driver, unknown
extern "C" const SDL_VideoInfo *__real_SDL_GetVideoInfo(void);
extern "C" const SDL_VideoInfo *__wrap_SDL_GetVideoInfo(void) {
    static SDL_VideoInfo info;
    const SDL_VideoInfo *real = __real_SDL_GetVideoInfo();
    if (!real)
        return nullptr;
    info = *real;
    info.current_w = desktopw;
    info.current_h = desktoph;
    return &info;
}

using namespace harness;

namespace {

constexpr const char *scalevariable = "ZARIZEZOZ_SCALE";

class Display : public ScriptedSDL {
protected:
    void SetUp() override {
        ScriptedSDL::SetUp();
        unsetenv(scalevariable);
        desktopw = desktoph = 0;
    }
    void TearDown() override {
        ScriptedSDL::TearDown();
        unsetenv(scalevariable);
    }
    // Sets ZARIZEZOZ_SCALE, or unsets it for null.
    static void setscale(const char *value) {
        if (value)
            setenv(scalevariable, value, 1);
        else
            unsetenv(scalevariable);
    }
};

// The scale a build shows at where a desktop build would choose `scale`:
// the console's display is always the page's own size.
int shownscale(int scale) { return HOST_PAD ? scale : 1; }

Uint32 pixel(const SDL_Surface *s, int x, int y) {
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) + y * s->pitch +
                     x * s->format->BytesPerPixel;
    Uint32 v = 0;
    std::memcpy(&v, p, s->format->BytesPerPixel);  // little-endian host
    return v;
}

// Whether display is page scaled up by `scale`: exactly scale times its size
// each way, and every display pixel (x, y) holding page pixel
// (x / scale, y / scale).
testing::AssertionResult isupscale(const SDL_Surface *page, const SDL_Surface *display,
                                   int scale) {
    if (display->w != page->w * scale || display->h != page->h * scale)
        return testing::AssertionFailure()
               << "display " << display->w << "x" << display->h << " for a page of " << page->w
               << "x" << page->h << " at scale " << scale;
    for (int y = 0; y < display->h; y++)
        for (int x = 0; x < display->w; x++)
            if (pixel(display, x, y) != pixel(page, x / scale, y / scale))
                return testing::AssertionFailure()
                       << "display pixel " << x << "," << y << " is " << pixel(display, x, y)
                       << ", page pixel " << x / scale << "," << y / scale << " is "
                       << pixel(page, x / scale, y / scale);
    return testing::AssertionSuccess();
}

// ---- The scale --------------------------------------------------------------

struct scalecase {
    const char *name;
    int desktopw, desktoph;  // as SDL reports them before the first mode; 0 unknown
    const char *setting;     // ZARIZEZOZ_SCALE, null for unset
    int scale;               // what a desktop build chooses
    bool refused;            // the setting is refused with a line on stderr
};

void PrintTo(const scalecase &c, std::ostream *os) { *os << c.name; }

class WindowScale : public Display, public testing::WithParamInterface<scalecase> {};

TEST_P(WindowScale, IsChosenAndThePageStays320x240) {
    const scalecase &c = GetParam();
    desktopw = c.desktopw;
    desktoph = c.desktoph;
    setscale(c.setting);
    testing::internal::CaptureStderr();
    start(1);
    const std::string err = testing::internal::GetCapturedStderr();

    const int scale = shownscale(c.scale);
    ASSERT_TRUE(realscreen);
    EXPECT_EQ(realscreen->w, 320 * scale);
    EXPECT_EQ(realscreen->h, 240 * scale);
    EXPECT_EQ(realscreen->format->BitsPerPixel, 16);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->w, 320);
    EXPECT_EQ(screen->h, 240);
    EXPECT_EQ(screen->format->BitsPerPixel, 16);
    if (HOST_PAD && c.refused)
        EXPECT_EQ(err, std::string("ZARIZEZOZ_SCALE=") + c.setting +
                           " is not a whole number from 1 to 8: the window's scale is chosen "
                           "to fit the desktop\n");
    else
        EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, WindowScale,
    testing::Values(
        // Chosen by the desktop: the largest scale that fits in three quarters.
        scalecase{"unknown_desktop", 0, 0, nullptr, 1, false},
        scalecase{"desktop_as_small_as_the_page", 320, 240, nullptr, 1, false},
        scalecase{"just_under_twice", 853, 640, nullptr, 1, false},
        scalecase{"just_twice", 854, 640, nullptr, 2, false},
        scalecase{"wide_desktop_by_its_height", 1920, 1080, nullptr, 3, false},
        scalecase{"tall_desktop_by_its_width", 1080, 1920, nullptr, 2, false},
        scalecase{"four_k", 3840, 2160, nullptr, 6, false},
        // Set: any of 1 to 8 wins, also beyond the desktop; empty is unset.
        scalecase{"set_1_on_a_large_desktop", 3840, 2160, "1", 1, false},
        scalecase{"set_5_beyond_the_desktop", 1920, 1080, "5", 5, false},
        scalecase{"set_8_on_an_unknown_desktop", 0, 0, "8", 8, false},
        scalecase{"set_empty", 1920, 1080, "", 3, false},
        // Refused: the line, and the scale the desktop gives.
        scalecase{"refused_0", 1920, 1080, "0", 3, true},
        scalecase{"refused_9", 1920, 1080, "9", 3, true},
        scalecase{"refused_22", 1920, 1080, "22", 3, true},
        scalecase{"refused_negative", 1920, 1080, "-2", 3, true},
        scalecase{"refused_fraction", 1920, 1080, "1.5", 3, true},
        scalecase{"refused_word", 3840, 2160, "big", 6, true},
        scalecase{"refused_trailing_text", 1920, 1080, "2x", 3, true},
        scalecase{"refused_leading_space", 0, 0, " 2", 1, true}),
    [](const testing::TestParamInfo<scalecase> &i) { return std::string(i.param.name); });

TEST_F(Display, WindowAndIconAreTitled) {
    start(1);
    char *title = nullptr, *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
#if HOST_PAD
    ASSERT_TRUE(title && icon);
    EXPECT_STREQ(title, "ZARIZEZOZ");
    EXPECT_STREQ(icon, "ZARIZEZOZ");
#else
    EXPECT_EQ(title, nullptr);  // the console has no window to name
    EXPECT_EQ(icon, nullptr);
#endif
}

// ---- Every page as it reaches the display -----------------------------------

// A run of the program through a script, seeing a set of page kinds.
struct journey {
    const char *name;
    int controllers;
    std::vector<SDL_Event> (*inputs)();  // one for each wait, in order
};

const journey journeys[] = {
    // The missing-file page, the menu, a wizard of USB joystick 1 with its
    // items, skips, confirmation animations and completion page, the save
    // question, the saving and saved pages.
    {"redefine_and_save", 2,
     [] {
         std::vector<SDL_Event> in = {press(btn_a), press(btn_down), press(btn_a)};
         // Each item of tests/harness/wizarditems.h: the directions on the
         // hat, Vol+ where an item may be skipped, else a button of its own.
         const int hatpositions[4] = {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT};
         for (int i = 0; i < wizarditemcount(1); i++) {
             const wizarditem &it = wizarditems[1][size_t(i)];
             int direction = -1;
             for (int d = 0; d < 4; d++)
                 if (std::string(it.prompt) == directionprompts[d])
                     direction = d;
             in.push_back(direction >= 0 ? joyhat(1, 0, hatpositions[direction])
                          : it.skipfield ? press(btn_volup)
                                         : joybutton(1, 2 + i));
         }
         in.insert(in.end(), {joybutton(1, 0),  // ends the completion page
                              press(btn_down), press(btn_a), press(btn_a), press(btn_b)});
         return in;
     }},
    // The defaults question and "Defaults loaded.", the leaving question.
    {"defaults_and_leave", 1,
     [] {
         return std::vector<SDL_Event>{press(btn_a),    press(btn_down), press(btn_down),
                                       press(btn_down), press(btn_a),    press(btn_left),
                                       press(btn_a),    press(btn_a),    press(btn_up),
                                       press(btn_a),    press(btn_left), press(btn_a)};
     }},
};

struct pagecase {
    const journey *run;
    int scale;
};

void PrintTo(const pagecase &c, std::ostream *os) {
    *os << c.run->name << " at scale " << c.scale;
}

class ShownPages : public Display, public testing::WithParamInterface<pagecase> {};

TEST_P(ShownPages, AreThePagePixelForPixelAtTheScale) {
    const pagecase &c = GetParam();
    const std::string setting = std::to_string(c.scale);
    setscale(setting.c_str());
    setcontrollers(c.run->controllers);
    const std::vector<SDL_Event> inputs = c.run->inputs();
    for (const SDL_Event &e : inputs)
        when_waiting(e);

    std::vector<std::string> faults;
    size_t checked = 0;
    onpage([&](size_t n) {
        checked++;
        const testing::AssertionResult r = isupscale(screen, realscreen, shownscale(c.scale));
        if (!r)
            faults.push_back("page " + std::to_string(n) + ": " + r.message());
    });
    const int status = run();
    onpage(nullptr);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(scriptdone());
    EXPECT_EQ(checked, pages().size());
    EXPECT_GT(checked, inputs.size());
    std::ostringstream all;
    for (const std::string &f : faults)
        all << f << "\n";
    EXPECT_TRUE(faults.empty()) << all.str();
}

std::vector<pagecase> pagecases() {
    std::vector<pagecase> cases;
    for (const journey &j : journeys)
        for (int scale : {1, 2, 3})
            cases.push_back({&j, scale});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Journeys, ShownPages, testing::ValuesIn(pagecases()),
                         [](const testing::TestParamInfo<pagecase> &i) {
                             return std::string(i.param.run->name) + "_at_" +
                                    std::to_string(i.param.scale);
                         });

}  // namespace
