// Start-up and shut-down. What start-up sets once for the whole run (how
// many controllers there are and the joysticks it opened) is declared in
// input/joysticks.h, where the screens read it.
#pragma once

#include "input/joysticks.h"

// SDL, the joysticks, the display, the fonts and the background; 1 on
// success, 0 after one line on stderr for the first failure. A failure once
// SDL runs closes the joysticks start-up opened and quits SDL first.
int initialize();
// Frees the off-screen surface, the fonts and the background, closes the
// joysticks, then quits SDL.
void shutdown();
