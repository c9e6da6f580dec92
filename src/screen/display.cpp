// The video mode and the showing of a page: a plain copy on the console,
// a titled window scaled up by a whole number on a desktop.
#include "screen/display.h"

#if HOST_PAD

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char windowtitle[] = "ZARIZEZOZ";
const char scalevariable[] = "ZARIZEZOZ_SCALE";
const int maxscale = 8;

int shownscale = 1;  // of the display opened last

// The largest whole scale at which a w x h page fits in three quarters of a
// desktop of desktopw x desktoph, at least 1 (also when the desktop's size
// is unknown, 0).
int fitscale(int desktopw, int desktoph, int w, int h) {
    const int fit = std::min(desktopw * 3 / 4 / w, desktoph * 3 / 4 / h);
    return std::max(fit, 1);
}

// The scale ZARIZEZOZ_SCALE asks for, or 0 when it is unset or empty, or
// after a line on stderr when it is not one of 1 to 8.
int askedscale() {
    const char *value = std::getenv(scalevariable);
    if (!value || !*value)
        return 0;
    if (value[0] >= '1' && value[0] <= '0' + maxscale && value[1] == '\0')
        return value[0] - '0';
    std::fprintf(stderr,
                 "%s=%s is not a whole number from 1 to %d: the window's scale is chosen "
                 "to fit the desktop\n",
                 scalevariable, value, maxscale);
    return 0;
}

// Writes each of w pixels of B bytes from src scale times side by side.
template <int B>
void widenrow(const Uint8 *src, Uint8 *dst, int w, int scale) {
    for (int x = 0; x < w; x++, src += B)
        for (int k = 0; k < scale; k++, dst += B)
            std::memcpy(dst, src, B);
}

typedef void (*widenfn)(const Uint8 *, Uint8 *, int, int);
const widenfn widenrows[] = {widenrow<1>, widenrow<2>, widenrow<3>, widenrow<4>};

// Nearest-neighbour upscale of page into the top-left of display, two
// surfaces of the same pixel format: page pixel (x, y) fills the square of
// display pixels from (x * scale, y * scale) to just before
// ((x + 1) * scale, (y + 1) * scale). What does not fit is left out.
void upscale(SDL_Surface *page, SDL_Surface *display, int scale) {
    const int bytes = display->format->BytesPerPixel;
    const int w = std::min(page->w, display->w / scale);
    const int h = std::min(page->h, display->h / scale);
    const widenfn widen = widenrows[bytes - 1];
    if (SDL_MUSTLOCK(page) && SDL_LockSurface(page) < 0)
        return;
    if (SDL_MUSTLOCK(display) && SDL_LockSurface(display) < 0) {
        if (SDL_MUSTLOCK(page))
            SDL_UnlockSurface(page);
        return;
    }
    const Uint8 *src = static_cast<const Uint8 *>(page->pixels);
    Uint8 *dst = static_cast<Uint8 *>(display->pixels);
    const size_t rowbytes = size_t(w) * size_t(scale) * size_t(bytes);
    for (int y = 0; y < h; y++) {
        Uint8 *first = dst + size_t(y) * size_t(scale) * display->pitch;
        widen(src + size_t(y) * page->pitch, first, w, scale);
        for (int k = 1; k < scale; k++)
            std::memcpy(first + size_t(k) * display->pitch, first, rowbytes);
    }
    if (SDL_MUSTLOCK(display))
        SDL_UnlockSurface(display);
    if (SDL_MUSTLOCK(page))
        SDL_UnlockSurface(page);
}

}  // namespace

SDL_Surface *opendisplay(int w, int h, int bpp, Uint32 flags) {
    // SDL reports the desktop's size only until the first video mode is set.
    int scale = askedscale();
    if (scale == 0) {
        const SDL_VideoInfo *info = SDL_GetVideoInfo();
        scale = info ? fitscale(info->current_w, info->current_h, w, h) : 1;
    }
    SDL_WM_SetCaption(windowtitle, windowtitle);
    SDL_Surface *display = SDL_SetVideoMode(w * scale, h * scale, bpp, flags);
    shownscale = display ? scale : 1;
    return display;
}

int displayscale() { return shownscale; }

void showpage(SDL_Surface *page, SDL_Surface *display) {
    if (shownscale == 1)
        SDL_UpperBlit(page, 0, display, 0);
    else
        upscale(page, display, shownscale);
    SDL_UpdateRect(display, 0, 0, 0, 0);
}

#else  // the console: the display is the page's size

SDL_Surface *opendisplay(int w, int h, int bpp, Uint32 flags) {
    return SDL_SetVideoMode(w, h, bpp, flags);
}

int displayscale() { return 1; }

void showpage(SDL_Surface *page, SDL_Surface *display) {
    SDL_UpperBlit(page, 0, display, 0);
    SDL_UpdateRect(display, 0, 0, 0, 0);
}

#endif
