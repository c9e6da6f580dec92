// What the program shows: every updatescreen becomes a page of the lines
// drawn since the last base screen, and must reach the display through one
// refresh of all of it. And the fixture that runs the program's own start-up
// and shut-down around a test.
//
// A page part the program keeps composed (a page layer) is drawn once and
// then copied. The recorder sees that where SDL does: a copy made of the
// off-screen page keeps the lines the page held then, and a blit of that
// copy back onto the page puts those lines where it lands and takes off the
// ones it covers. So a page lists what it shows however it was put
// together, and no function of the program's own needs watching for it.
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
void __real_SDL_UpdateRect(SDL_Surface *surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
SDL_Surface *__real_SDL_ConvertSurface(SDL_Surface *src, SDL_PixelFormat *fmt, Uint32 flags);
int __real_SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void __real_SDL_FreeSurface(SDL_Surface *surface);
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

// A copy of the off-screen page: the lines it held, those of its base
// screen and those on top. By the copy's surface, until it is freed.
struct pagecopy {
    Page base;
    Page lines;
};
std::map<const SDL_Surface *, pagecopy> copies;

// A page lists its lines from top to bottom, those on one row in the order
// drawn.
void addline(Page &page, const Line &line) {
    page.insert(std::upper_bound(page.begin(), page.end(), line,
                                 [](const Line &a, const Line &b) { return a.y < b.y; }),
                line);
}

void addline(const Line &line) {
    State &s = state();
    addline(s.inbase ? s.base : s.current, line);
}

// The rectangle a line's glyphs take on the page.
SDL_Rect boxof(const Line &line) {
    const SFont_Font *f = fontnamed(line.font);
    const int w = f ? SFont_TextWidth(f, line.text.c_str()) : 1;
    SDL_Rect r;
    r.x = Sint16(line.x == centred ? screen->w / 2 - w / 2 : line.x);
    r.y = Sint16(line.y);
    r.w = Uint16(w);
    r.h = Uint16(f ? SFont_TextHeight(f) : 1);
    return r;
}

bool overlaps(const SDL_Rect &a, const SDL_Rect &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The lines of a copy's area from (drawn in from) that now stand in area to
// of the page, which loses what it held there.
void paste(const Page &from, const SDL_Rect &fromarea, const SDL_Rect &toarea, Page &to) {
    to.erase(std::remove_if(to.begin(), to.end(),
                            [&](const Line &line) { return overlaps(boxof(line), toarea); }),
             to.end());
    for (Line line : from) {
        if (!overlaps(boxof(line), fromarea))
            continue;
        if (toarea.x != fromarea.x)
            line.x = boxof(line).x + toarea.x - fromarea.x;
        line.y += toarea.y - fromarea.y;
        addline(to, line);
    }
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

// A copy of the whole off-screen page keeps what the page shows.
SDL_Surface *__wrap_SDL_ConvertSurface(SDL_Surface *src, SDL_PixelFormat *fmt, Uint32 flags) {
    reached(__func__);
    SDL_Surface *copy = __real_SDL_ConvertSurface(src, fmt, flags);
    if (copy && src && src == screen) {
        const State &s = state();
        copies[copy] = pagecopy{s.base, s.current};
    }
    return copy;
}

// A copy blitted back onto the page. Over all of it, the page is the copy:
// a base screen of its own unless the program is drawing one (the base
// screen's own copy). Over a part, that part's lines are the copy's.
int __wrap_SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst,
                         SDL_Rect *dstrect) {
    reached(__func__);
    const auto copy = copies.find(src);
    if (src && dst && dst == screen && copy != copies.end()) {
        SDL_Rect from{0, 0, Uint16(src->w), Uint16(src->h)};
        if (srcrect)
            from = *srcrect;
        SDL_Rect to{0, 0, from.w, from.h};
        if (dstrect) {
            to.x = dstrect->x;
            to.y = dstrect->y;
        }
        State &s = state();
        const pagecopy &c = copy->second;
        if (to.x <= 0 && to.y <= 0 && to.x + to.w >= screen->w && to.y + to.h >= screen->h) {
            if (!s.inbase)
                startbase();
            s.base = c.base;
            s.current = c.lines;
        } else {
            paste(c.base, from, to, s.base);
            paste(c.lines, from, to, s.current);
        }
    }
    return __real_SDL_UpperBlit(src, srcrect, dst, dstrect);
}

void __wrap_SDL_FreeSurface(SDL_Surface *surface) {
    reached(__func__);
    copies.erase(surface);
    __real_SDL_FreeSurface(surface);
}

}  // extern "C"
