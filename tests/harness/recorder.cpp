// What the program shows: every updatescreen becomes a page of the lines
// drawn since the last base screen, and must reach the display through one
// refresh of all of it. And the fixture that runs the program's own start-up
// and shut-down around a test.
//
// A page part the program keeps composed (a page layer) is drawn once and
// then copied: the lines written while it was composed are kept with its
// copy and count as drawn again whenever the copy is, so a page lists what
// it shows however it was put together. Restoring rows to the base screen
// takes the lines there off the page.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/startup.h"
#include "harness.h"
#include "screen/display.h"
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
void __real__Z9drawlayerR9pagelayerPFvPvES1_(pagelayer &, composer, void *);
bool __real__Z11restorebaseii(int, int);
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

// Whether the display holds the off-screen page pixel for pixel, each page
// pixel a square of display pixels at the display's scale.
bool displayshowspage() {
    const int scale = displayscale();
    if (!realscreen || !screen || realscreen->w != screen->w * scale ||
        realscreen->h != screen->h * scale ||
        realscreen->format->BytesPerPixel != screen->format->BytesPerPixel)
        return false;
    const int bpp = screen->format->BytesPerPixel;
    for (int y = 0; y < realscreen->h; y++) {
        const Uint8 *shown = static_cast<const Uint8 *>(realscreen->pixels) + y * realscreen->pitch;
        const Uint8 *page = static_cast<const Uint8 *>(screen->pixels) + y / scale * screen->pitch;
        for (int x = 0; x < realscreen->w; x++)
            if (std::memcmp(shown + x * bpp, page + x / scale * bpp, bpp) != 0)
                return false;
    }
    return true;
}

// What composing a layer drew: whether it started with a base screen (and
// that screen's lines), and the lines drawn on top.
struct layerrecord {
    bool hasbase = false;
    Page base;
    Page lines;
};
// By the surface of the kept copy: a copy made later at the same address
// is composed (and recorded) first.
std::map<const SDL_Surface *, layerrecord> layers;

// A layer being composed: it collects the lines drawn at its own level
// (in a base screen, or on top of one).
struct capture {
    bool inbase;
    int basescreens;
    layerrecord record;
};
std::vector<capture *> captures;

// A page lists its lines from top to bottom, those on one row in the order
// drawn.
void addline(const Line &line) {
    State &s = state();
    Page &page = s.inbase ? s.base : s.current;
    page.insert(std::upper_bound(page.begin(), page.end(), line,
                                 [](const Line &a, const Line &b) { return a.y < b.y; }),
                line);
    for (capture *c : captures)
        if (c->inbase == s.inbase)
            c->record.lines.push_back(line);
}

void startbase() {
    State &s = state();
    s.basescreens++;
    s.current.clear();
    s.base.clear();
}

void record(SDL_Surface *surface, const SFont_Font *font, int x, int y, const char *text) {
    if (surface != screen || !text)
        return;
    addline({fontname(font), x, y, text});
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

const SFont_Font *fontnamed(const std::string &name) {
    for (const SFont_Font *f : {font_wh, font_ye, font_bl, font_gr})
        if (fontname(f) == name)
            return f;
    return nullptr;
}

int basescreens() { return state().basescreens; }
void onpage(std::function<void(size_t)> f) { pagehook = std::move(f); }

void ScriptedSDL::SetUp() {
    reset();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The display at the page's own size, whatever the shell says (and
    // whatever size a video driver reports for its desktop).
    setenv("ZARIZEZOZ_SCALE", "1", 1);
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
    reached(__func__);
    State &s = state();
    startbase();
    s.inbase = true;
    __real__Z14drawbasescreenv();
    s.inbase = false;
}

void __wrap__Z12updatescreenv() {
    reached(__func__);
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
    reached(__func__);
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
    reached(__func__);
    record(surface, font, x, y, text);
    __real__Z11SFont_WriteP11SDL_SurfacePK10SFont_FontiiPKc(surface, font, x, y, text);
}

void __wrap__Z17SFont_WriteCenterP11SDL_SurfacePK10SFont_FontiPKc(SDL_Surface *surface,
                                                                  const SFont_Font *font, int y,
                                                                  const char *text) {
    reached(__func__);
    record(surface, font, centred, y, text);
    __real__Z17SFont_WriteCenterP11SDL_SurfacePK10SFont_FontiPKc(surface, font, y, text);
}

void __wrap__Z9drawlayerR9pagelayerPFvPvES1_(pagelayer &layer, composer compose, void *context) {
    reached(__func__);
    State &s = state();
    if (layer.surface) {  // the kept copy: what it was composed of counts as drawn
        const layerrecord &r = layers.at(layer.surface);
        if (r.hasbase) {
            startbase();
            s.base = r.base;
        }
        for (const Line &line : r.lines)
            addline(line);
        __real__Z9drawlayerR9pagelayerPFvPvES1_(layer, compose, context);
        return;
    }
    capture c{s.inbase, s.basescreens, {}};
    captures.push_back(&c);
    __real__Z9drawlayerR9pagelayerPFvPvES1_(layer, compose, context);
    captures.pop_back();
    if (layer.surface) {
        c.record.hasbase = s.basescreens != c.basescreens;
        if (c.record.hasbase)
            c.record.base = s.base;
        layers[layer.surface] = c.record;
    }
}

bool __wrap__Z11restorebaseii(int y, int h) {
    reached(__func__);
    const bool restored = __real__Z11restorebaseii(y, h);
    if (restored) {
        Page &page = state().current;
        page.erase(std::remove_if(page.begin(), page.end(),
                                  [y, h](const Line &line) {
                                      const SFont_Font *f = fontnamed(line.font);
                                      const int bottom = line.y + (f ? SFont_TextHeight(f) : 1);
                                      return line.y < y + h && bottom > y;
                                  }),
                   page.end());
    }
    return restored;
}

}  // extern "C"
