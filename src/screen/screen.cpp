// The display and the off-screen page, the pictures and fonts converted to
// the display's format, page layers, and the base screen every page starts
// with (itself a layer).
#include "screen/screen.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "input/joysticks.h"
#include "screen/display.h"

SDL_Surface *realscreen = 0;
SDL_Surface *screen = 0;
SDL_Surface *background = 0;
SFont_Font *font_wh = 0;
SFont_Font *font_ye = 0;
SFont_Font *font_bl = 0;
SFont_Font *font_gr = 0;

namespace {

// The fonts in the order they load; a missing picture stops the rest.
struct fontfile {
    SFont_Font **font;
    const char *path;
};
const fontfile fontfiles[] = {
    {&font_wh, "zarizezoz_files/fonts/font_wh.png"},
    {&font_ye, "zarizezoz_files/fonts/font_ye.png"},
    {&font_bl, "zarizezoz_files/fonts/font_bl.png"},
    {&font_gr, "zarizezoz_files/fonts/font_gr.png"},
};
const char backgroundfile[] = "zarizezoz_files/images/background.png";

// The background with the base screen's three lines.
pagelayer baselayer;

const int fontcount = sizeof fontfiles / sizeof fontfiles[0];

// A surface freed on every way out of the block that holds it.
class ownedsurface {
public:
    explicit ownedsurface(SDL_Surface *s) : surface(s) {}
    ~ownedsurface() {
        if (surface)
            SDL_FreeSurface(surface);
    }
    SDL_Surface *get() const { return surface; }

private:
    SDL_Surface *surface;
    ownedsurface(const ownedsurface &);
    ownedsurface &operator=(const ownedsurface &);
};

// Decodes the picture at path when it is a regular file. The open cannot
// wait on a fifo or a device, and the type is checked on the descriptor
// that is then read, so nothing can be swapped in between.
SDL_Surface *readpicture(const char *path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return 0;
    struct stat st;
    FILE *f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : 0;
    if (!f) {
        close(fd);
        return 0;
    }
    SDL_RWops *rw = SDL_RWFromFP(f, 1);  // closes f when freed
    if (!rw) {
        std::fclose(f);
        return 0;
    }
    return IMG_Load_RW(rw, 1);
}

// Reads a picture and converts it to the display's pixel format; null after
// its line on stderr when it cannot be read or converted.
SDL_Surface *loadpicture(const char *path) {
    const ownedsurface loaded(readpicture(path));
    if (!loaded.get()) {
        std::fprintf(stderr, "Fatal error loading: %s\n", path);
        return 0;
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
    for (int i = 0; i < fontcount; i++) {
        const fontfile &f = fontfiles[i];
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
    for (int i = 0; i < fontcount; i++)
        if (*fontfiles[i].font)
            SFont_FreeFont(*fontfiles[i].font);
}

void freesprites() {
    // The base screen is made from the background: it goes with it.
    freelayer(baselayer);
    if (background)
        SDL_FreeSurface(background);
}

// ---- Page layers: parts of pages composed once and then copied ----------

bool layerskept() {
    return background && screen && background->w >= screen->w && background->h >= screen->h &&
           !(background->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA));
}

bool drawkept(pagelayer &layer) {
    if (!layer.surface)
        return false;
    SDL_UpperBlit(layer.surface, 0, screen, 0);
    return true;
}

void keeplayer(pagelayer &layer) {
    if (!layerskept())
        return;
    // Without memory for the copy the page was still composed; the next
    // drawing simply tries again.
    layer.surface = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
}

void drawlayer(pagelayer &layer, void (*compose)()) {
    if (drawkept(layer))
        return;
    compose();
    keeplayer(layer);
}

void freelayer(pagelayer &layer) {
    if (layer.surface)
        SDL_FreeSurface(layer.surface);
    layer.surface = 0;
}

bool restorebase(int y, int h) {
    if (!baselayer.surface)
        return false;
    SDL_Rect band;
    band.x = 0;
    band.y = Sint16(y);
    band.w = Uint16(screen->w);
    band.h = Uint16(h);
    SDL_Rect to = band;
    SDL_UpperBlit(baselayer.surface, &band, screen, &to);
    return true;
}

namespace {

void composebase() {
    SDL_UpperBlit(background, 0, screen, 0);
    SFont_WriteCenter(screen, font_wh, 10, "VARNOX Supplemental Configurator v1.0");
    SFont_WriteCenter(screen, font_wh, 20, "by the ZARIZEZOZ authors");
    char tmpstr[100];
    std::snprintf(tmpstr, sizeof tmpstr, "%d usb joysticks detected", numjoys - 1);
    SFont_Write(screen, font_wh, 5, 228, tmpstr);
}

}  // namespace

// numjoys is fixed at start-up, so the base screen never changes after it.
void drawbasescreen() { drawlayer(baselayer, composebase); }

void updatescreen() { showpage(screen, realscreen); }
