// What the program shows: every updatescreen becomes a page of the lines
// drawn since the last base screen, and must reach the display through one
// refresh of all of it. And the fixture that runs the program's own start-up
// and shut-down around a test.
#include <cstdlib>
#include <cstring>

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
void __real_SDL_UpdateRect(SDL_Surface *surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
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

// Whether the display holds the off-screen page pixel for pixel.
bool displayshowspage() {
    if (!realscreen || !screen || realscreen->w != screen->w || realscreen->h != screen->h ||
        realscreen->format->BytesPerPixel != screen->format->BytesPerPixel)
        return false;
    const size_t row = size_t(screen->w) * screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; y++)
        if (std::memcmp(static_cast<const Uint8 *>(realscreen->pixels) + y * realscreen->pitch,
                        static_cast<const Uint8 *>(screen->pixels) + y * screen->pitch,
                        row) != 0)
            return false;
    return true;
}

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
    folder = std::make_unique<RunFolder>();
}

void ScriptedSDL::TearDown() {
    EXPECT_EQ(state().badpages, std::vector<std::string>{})
        << "pages that did not reach the display through one refresh of all of it";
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
    s.refreshes = s.otherrefreshes = 0;
    __real__Z12updatescreenv();
    if (s.refreshes != 1 || s.otherrefreshes != 0)
        s.badpages.push_back("page " + std::to_string(s.pages.size() - 1) + ": " +
                             std::to_string(s.refreshes) + " whole-display refreshes showing it, " +
                             std::to_string(s.otherrefreshes) + " other refreshes");
    if (pagehook)
        pagehook(s.pages.size() - 1);
}

// A refresh counts for the page when it covers the whole display (0, 0, 0, 0
// means all of it) and the display then holds the page.
void __wrap_SDL_UpdateRect(SDL_Surface *surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
    State &s = state();
    const bool whole = surface == realscreen && x == 0 && y == 0 &&
                       ((w == 0 && h == 0) || (surface && w == Uint32(surface->w) &&
                                               h == Uint32(surface->h)));
    if (whole && displayshowspage())
        s.refreshes++;
    else
        s.otherrefreshes++;
    __real_SDL_UpdateRect(surface, x, y, w, h);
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
