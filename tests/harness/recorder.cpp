// What the program shows: every updatescreen becomes a page of the lines
// drawn since the last base screen. And the fixture that runs the program's
// own start-up and shut-down around a test.
#include <cstdlib>

#include "harness.h"
#include "main.h"
#include "screen/screen.h"
#include "state.h"

extern "C" {
void __real__Z14drawbasescreenv();
void __real__Z12updatescreenv();
void __real__Z11SFont_WriteP11SDL_SurfacePK10SFont_FontiiPKc(SDL_Surface *, const SFont_Font *,
                                                               int, int, const char *);
void __real__Z17SFont_WriteCenterP11SDL_SurfacePK10SFont_FontiPKc(SDL_Surface *,
                                                                  const SFont_Font *, int,
                                                                  const char *);
}

namespace harness {

namespace {

std::string fontname(const SFont_Font *f) {
    if (f && f == font_wh) return "wh";
    if (f && f == font_ye) return "ye";
    if (f && f == font_bl) return "bl";
    if (f && f == font_gr) return "gr";
    return "?";
}

std::function<void(size_t)> pagehook;

void record(SDL_Surface *surface, const SFont_Font *font, int x, int y, const char *text) {
    if (surface != screen || !text)
        return;
    State &s = state();
    (s.inbase ? s.base : s.current).push_back({fontname(font), x, y, text});
}

}  // namespace

std::ostream &operator<<(std::ostream &os, const Line &l) {
    os << "{" << l.font << ", ";
    if (l.x == centred)
        os << "centred";
    else
        os << l.x;
    return os << ", " << l.y << ", \"" << l.text << "\"}";
}

const std::vector<Page> &pages() { return state().pages; }

const Page &lastpage() {
    if (state().pages.empty())
        throw ScriptMismatch("no page has been shown");
    return state().pages.back();
}

const Page &basescreen() { return state().base; }
int basescreens() { return state().basescreens; }
void onpage(std::function<void(size_t)> f) { pagehook = std::move(f); }

void ScriptedSDL::SetUp() {
    reset();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("ZARIZEZOZ_SCALE");  // the display at the page's own size, whatever the shell says
    folder = std::make_unique<RunFolder>();
}

void ScriptedSDL::TearDown() {
    if (started)
        shutdown();
    else
        SDL_Quit();
    started = false;
    folder.reset();
}

void ScriptedSDL::start(int controllers) {
    setcontrollers(controllers);
    ASSERT_EQ(initialize(), 1) << "start-up failed";
    started = true;
}

}  // namespace harness

using namespace harness;

extern "C" {

void __wrap__Z14drawbasescreenv() {
    State &s = state();
    s.basescreens++;
    s.current.clear();
    s.base.clear();
    s.inbase = true;
    __real__Z14drawbasescreenv();
    s.inbase = false;
}

void __wrap__Z12updatescreenv() {
    State &s = state();
    s.pages.push_back(s.current);
    s.steps.push_back("page " + std::to_string(s.pages.size() - 1));
    __real__Z12updatescreenv();
    if (pagehook)
        pagehook(s.pages.size() - 1);
}

void __wrap__Z11SFont_WriteP11SDL_SurfacePK10SFont_FontiiPKc(SDL_Surface *surface,
                                                               const SFont_Font *font, int x,
                                                               int y, const char *text) {
    record(surface, font, x, y, text);
    __real__Z11SFont_WriteP11SDL_SurfacePK10SFont_FontiiPKc(surface, font, x, y, text);
}

void __wrap__Z17SFont_WriteCenterP11SDL_SurfacePK10SFont_FontiPKc(SDL_Surface *surface,
                                                                  const SFont_Font *font, int y,
                                                                  const char *text) {
    record(surface, font, centred, y, text);
    __real__Z17SFont_WriteCenterP11SDL_SurfacePK10SFont_FontiPKc(surface, font, y, text);
}

}  // extern "C"
