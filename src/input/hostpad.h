// The only way the program reaches SDL's joystick count, joystick opening and
// event fetching. On the console (HOST_PAD off) it passes everything through.
// On a desktop (HOST_PAD on) joystick 0 is a virtual console pad driven by
// the keyboard, the host's real joysticks follow as 1, 2, ..., and a quit
// request ends the program at once with status 0.
#pragma once

#include <SDL.h>

// After SDL_Init: switches off the events the console never sends (mouse,
// window activation) on a desktop.
void padinit();
// The number of controllers, the console's own pad included.
int padnumjoysticks();
// Opens controller n. The virtual pad has no SDL handle: null for it.
SDL_Joystick *padjoystickopen(int n);
// SDL_WaitEvent and SDL_PollEvent as the console would deliver them.
int padwaitevent(SDL_Event *event);
int padpollevent(SDL_Event *event);
