// How a composed page reaches the display. On the console the video mode is
// the page's own size and showing a page is a plain copy. On a desktop
// (HOST_PAD on) the page is shown in a window titled "ZARIZEZOZ" that is a
// whole number of times larger each way, every page pixel a square of
// window pixels: the largest scale whose window fits in about three
// quarters of the desktop, or the one ZARIZEZOZ_SCALE (1 to 8) names.
#pragma once

#include <SDL.h>

// SDL_SetVideoMode for a page of w x h pixels: on a desktop, the window at
// the chosen scale. Null on failure, with SDL's error text set.
SDL_Surface *opendisplay(int w, int h, int bpp, Uint32 flags);
// Display pixels per page pixel, each way, of the display opened last.
int displayscale();
// Copies page (in display's format) onto display at the scale and refreshes
// the display.
void showpage(SDL_Surface *page, SDL_Surface *display);
