// The controllers as start-up found them: set once by initialize() before
// the first page, read by the base screen, the menu and the wizard. They
// live here, below the screens, so that nothing needs the start-up (which
// sits above every screen it runs) to read them.
#pragma once

#include <SDL.h>

// Joysticks reported at start-up, the console's own controls included
// (so numjoys - 1 USB joysticks).
extern int numjoys;
// Joysticks 0, 1 and 2 as opened at start-up; null when not present.
extern SDL_Joystick *joy0;
extern SDL_Joystick *joy1;
extern SDL_Joystick *joy2;
