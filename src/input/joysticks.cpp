// The controllers as start-up found them (joysticks.h): their count and the
// joysticks it opened, null until then and after shut-down.
#include "input/joysticks.h"

// 1 means no USB joysticks: 1 - 1 = 0.
int numjoys = 1;
SDL_Joystick *joy0 = 0;
SDL_Joystick *joy1 = 0;
SDL_Joystick *joy2 = 0;
