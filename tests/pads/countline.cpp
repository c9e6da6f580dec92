// Prints the bottom rows of the base screen, where it counts the USB
// joysticks, as the program draws them for a given count: the raw pixels of
// rows 228 to 239 of the display, row after row. The end-to-end runs compare
// them with what the program showed under the X server, to see the count SDL
// gave it.
//
//   countline CONTROLLERS    (in a folder holding zarizezoz_files/)
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "screen/screen.h"

int numjoys = 1;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: countline CONTROLLERS\n");
        return 2;
    }
    numjoys = std::atoi(argv[1]);
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || !createdisplay() || !loadfonts() || !loadsprites()) {
        std::fprintf(stderr, "countline: cannot draw the base screen: %s\n", SDL_GetError());
        return 1;
    }
    drawbasescreen();
    updatescreen();
    SDL_LockSurface(realscreen);
    const int width = realscreen->w * realscreen->format->BytesPerPixel;
    for (int y = 228; y < realscreen->h; y++)
        std::fwrite(static_cast<const char *>(realscreen->pixels) + y * realscreen->pitch, 1,
                    size_t(width), stdout);
    SDL_UnlockSurface(realscreen);
    SDL_FreeSurface(screen);
    freefonts();
    freesprites();
    SDL_Quit();
    return 0;
}
