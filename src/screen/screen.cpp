// The display and the off-screen page, the pictures and fonts converted to
// the display's format, and the base screen every page starts with.
#include "screen/screen.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "main.h"
#include "screen/display.h"

SDL_Surface *realscreen = nullptr;
SDL_Surface *screen = nullptr;
SDL_Surface *background = nullptr;
SFont_Font *font_wh = nullptr;
SFont_Font *font_ye = nullptr;
SFont_Font *font_bl = nullptr;
SFont_Font *font_gr = nullptr;

namespace {

// The fonts in the order they load; a missing picture stops the rest.
struct fontfile {
    SFont_Font **font;
    const char *path;
};
constexpr fontfile fontfiles[] = {
    {&font_wh, "zarizezoz_files/fonts/font_wh.png"},
    {&font_ye, "zarizezoz_files/fonts/font_ye.png"},
    {&font_bl, "zarizezoz_files/fonts/font_bl.png"},
    {&font_gr, "zarizezoz_files/fonts/font_gr.png"},
};
constexpr const char *backgroundfile = "zarizezoz_files/images/background.png";

// The background with the base screen's three lines.
pagelayer baselayer;

struct surfacefree {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;

// Decodes the picture at path when it is a regular file. The open cannot
// wait on a fifo or a device, and the type is checked on the descriptor
// that is then read, so nothing can be swapped in between.
SDL_Surface *readpicture(const char *path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE *f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        close(fd);
        return nullptr;
    }
    SDL_RWops *rw = SDL_RWFromFP(f, 1);  // closes f when freed
    if (!rw) {
        std::fclose(f);
        return nullptr;
    }
    return IMG_Load_RW(rw, 1);
}

// Reads a picture and converts it to the display's pixel format; null after
// its line on stderr when it cannot be read or converted.
SDL_Surface *loadpicture(const char *path) {
    const surfaceptr loaded(readpicture(path));
    if (!loaded) {
        std::fprintf(stderr, "Fatal error loading: %s\n", path);
        return nullptr;
    }
    SDL_Surface *converted = SDL_DisplayFormat(loaded.get());
    if (!converted)
        std::fprintf(stderr, "cannot convert %s to the display format: %s\n", path,
                     SDL_GetError());
    return converted;
}

}  // namespace

int createdisplay() {
    realscreen = opendisplay(screenw, screenh, screenbpp, screenflags);
    if (!realscreen) {
        std::fprintf(stderr, "cannot open %dx%d display: %s\n", screenw, screenh,
                     SDL_GetError());
        return 0;
    }
    // The page takes what the video mode really gave (a desktop window's
    // size divided by its scale), so that showing it is a plain copy or,
    // on a desktop, a plain upscale.
    const SDL_PixelFormat *f = realscreen->format;
    const int scale = displayscale();
    screen = SDL_CreateRGBSurface(0, realscreen->w / scale, realscreen->h / scale,
                                  f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!screen) {
        std::fprintf(stderr, "cannot initialize screen surface: %s\n", SDL_GetError());
        return 0;
    }
    SDL_ShowCursor(0);
    return 1;
}

int loadfonts() {
    for (const fontfile &f : fontfiles) {
        SDL_Surface *picture = loadpicture(f.path);
        if (!picture)
            return 0;
        *f.font = SFont_InitFont(picture);  // the font owns the picture now
        if (!*f.font) {
            std::fprintf(stderr, "cannot build the font of %s: out of memory\n", f.path);
            return 0;
        }
    }
    return 1;
}

int loadsprites() {
    background = loadpicture(backgroundfile);
    return background ? 1 : 0;
}

void freefonts() {
    for (const fontfile &f : fontfiles)
        if (*f.font)
            SFont_FreeFont(*f.font);
}

void freesprites() {
    // The base screen is made from the background: it goes with it.
    freelayer(baselayer);
    if (background)
        SDL_FreeSurface(background);
}

bool restorebase(int y, int h) {
    if (!baselayer.surface)
        return false;
    SDL_Rect band{0, Sint16(y), Uint16(screen->w), Uint16(h)};
    SDL_Rect to = band;
    SDL_UpperBlit(baselayer.surface, &band, screen, &to);
    return true;
}

// numjoys is fixed at start-up, so the base screen never changes after it.
void drawbasescreen() {
    drawlayer(baselayer, [] {
        SDL_UpperBlit(background, nullptr, screen, nullptr);
        SFont_WriteCenter(screen, font_wh, 10, "VARNOX Supplemental Configurator v1.0");
        SFont_WriteCenter(screen, font_wh, 20, "by the ZARIZEZOZ authors");
        char tmpstr[100];
        std::snprintf(tmpstr, sizeof tmpstr, "%d usb joysticks detected", numjoys - 1);
        SFont_Write(screen, font_wh, 5, 228, tmpstr);
    });
}

void updatescreen() { showpage(screen, realscreen); }
