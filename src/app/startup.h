// Start-up and shut-down, and the globals start-up sets once for the whole
// run: how many controllers there are and the joysticks it opened.
#pragma once

#include <SDL.h>

// Joysticks reported at start-up, the console's own controls included
// (so numjoys - 1 USB joysticks).
extern int numjoys;
// Joysticks 0, 1 and 2 as opened at start-up; null when not present.
extern SDL_Joystick *joy0;
extern SDL_Joystick *joy1;
extern SDL_Joystick *joy2;

// SDL, the joysticks, the display, the fonts and the background; 1 on
// success, 0 after one line on stderr for the first failure.
int initialize();
// Frees the off-screen surface, the fonts and the background, closes the
// joysticks, then quits SDL.
void shutdown();
