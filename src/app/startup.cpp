// Start-up and shut-down: they set and clear numjoys and the joysticks
// (defined in input/joysticks.cpp).
#include "app/startup.h"

#include <cstdio>

#include "input/hostpad.h"
#include "screen/screen.h"

namespace {

// SDL_Quit leaves open joysticks allocated: close what start-up opened.
void closejoysticks() {
    SDL_Joystick **const opened[] = {&joy0, &joy1, &joy2};
    for (int i = 0; i < 3; i++) {
        if (*opened[i])
            SDL_JoystickClose(*opened[i]);
        *opened[i] = 0;
    }
}

// Start-up failed once SDL runs: SDL hands the display back before the
// program ends (on the console its video driver puts the display's layer
// registers back as it found them; left set, they point the display at
// memory the program no longer owns).
int givenup() {
    closejoysticks();
    SDL_Quit();
    return 0;
}

}  // namespace

int initialize() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        std::fprintf(stderr, "Cannot initialize SDL system: %s\n", SDL_GetError());
        return 0;
    }
    padinit();
    SDL_ShowCursor(0);

    numjoys = padnumjoysticks();
    if (numjoys <= 0) {
        std::fprintf(stderr, "No joysticks found.  GP2X should count as at least one.\n");
        return givenup();
    }
    // SDL reports events only of opened joysticks; the console's own pad and
    // at most two USB joysticks are used.
    joy0 = padjoystickopen(0);
    if (numjoys > 1)
        joy1 = padjoystickopen(1);
    if (numjoys > 2)
        joy2 = padjoystickopen(2);

    // The pictures are converted to the display's format as they load, so
    // the display comes first.
    if (!createdisplay()) {
        std::fprintf(stderr, "Error creating display surfaces.\n");
        return givenup();
    }
    if (!loadfonts()) {
        std::fprintf(stderr, "Error loading fonts.\n");
        return givenup();
    }
    if (!loadsprites()) {
        std::fprintf(stderr, "Error loading sprites.\n");
        return givenup();
    }
    return 1;
}

void shutdown() {
    SDL_FreeSurface(screen);
    freefonts();
    freesprites();
    closejoysticks();
    SDL_Quit();
}
