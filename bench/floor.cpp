// The floors the configurator is measured against: the least a program on
// the same SDL must do for each thing the configurator does.
//
//   bench_floor start          SDL, the 320x240x16 display, the off-screen
//                              page and the five pictures loaded and converted
//   bench_floor pages N        that, then N pages of two full-screen blits
//                              (a composed page onto the off-screen page, that
//                              onto the display) and a flip, each in floorpage()
//   bench_floor idle           that, then SDL's own blocking wait until a quit
//                              request (SIGTERM)
// Run from a folder holding zarizezoz_files/ with the pictures.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const pictures[] = {
    "zarizezoz_files/fonts/font_wh.png", "zarizezoz_files/fonts/font_ye.png",
    "zarizezoz_files/fonts/font_bl.png", "zarizezoz_files/fonts/font_gr.png",
    "zarizezoz_files/images/background.png",
};

SDL_Surface *display = nullptr;
SDL_Surface *page = nullptr;
SDL_Surface *loaded[5] = {};

bool start() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        return false;
    display = SDL_SetVideoMode(320, 240, 16, 0);
    if (!display)
        return false;
    const SDL_PixelFormat *f = display->format;
    page = SDL_CreateRGBSurface(0, display->w, display->h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                f->Bmask, f->Amask);
    if (!page)
        return false;
    for (int i = 0; i < 5; i++) {
        SDL_Surface *picture = IMG_Load(pictures[i]);
        if (!picture)
            return false;
        loaded[i] = SDL_DisplayFormat(picture);
        SDL_FreeSurface(picture);
        if (!loaded[i])
            return false;
    }
    return true;
}

// One page: the background stands in for a composed page.
__attribute__((noinline)) void floorpage() {
    SDL_UpperBlit(loaded[4], nullptr, page, nullptr);
    SDL_UpperBlit(page, nullptr, display, nullptr);
    SDL_UpdateRect(display, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    if (!start()) {
        std::fprintf(stderr, "bench_floor: start-up failed: %s\n", SDL_GetError());
        return 1;
    }
    floorpage();  // the first page, as the configurator shows one
    if (std::strcmp(mode, "pages") == 0) {
        const int n = argc > 2 ? std::atoi(argv[2]) : 10;
        for (int i = 0; i < n; i++)
            floorpage();
    } else if (std::strcmp(mode, "idle") == 0) {
        SDL_Event event;
        while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
        }
    } else if (std::strcmp(mode, "start") != 0) {
        std::fprintf(stderr, "usage: %s start | pages N | idle\n", argv[0]);
        return 2;
    }
    for (SDL_Surface *s : loaded)
        SDL_FreeSurface(s);
    SDL_FreeSurface(page);
    SDL_Quit();
    return 0;
}
