// A program that loses an SDL surface of its own, for the check that the
// LeakSanitizer suppressions in lsan.supp (memory SDL keeps until exit) never
// hide a leak of the program's. Run with SDL_VIDEODRIVER=dummy.
#include <SDL.h>

int main(int, char **) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE))
        return 2;
    SDL_Surface *lost = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 16, 0, 0, 0, 0);  // LOST
    lost = nullptr;
    SDL_Quit();
    return lost ? 2 : 0;
}
