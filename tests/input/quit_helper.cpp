// Starts SDL as the desktop program does, says "waiting" on its standard
// output right before it blocks in getevent, and waits for a menu's input.
// A quit request must end it there with status 0 and no further output.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "input/hostpad.h"
#include "input/input.h"

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    padinit();
    if (!SDL_SetVideoMode(320, 240, 16, 0)) {
        std::fprintf(stderr, "SDL_SetVideoMode: %s\n", SDL_GetError());
        return 2;
    }
    std::fputs("waiting\n", stdout);
    std::fflush(stdout);
    getevent(0, 1, 0);
    std::fputs("getevent returned\n", stdout);
    SDL_Quit();
    return 3;
}
