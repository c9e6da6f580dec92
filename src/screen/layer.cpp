// Page layers: parts of a page composed once and then copied. Apart from
// screen.cpp, so that the base screen reaches them through the linker like
// every other caller does (the page recorder of the tests hooks them there).
#include "screen/screen.h"

bool layerskept() {
    return background && screen && background->w >= screen->w && background->h >= screen->h &&
           !(background->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA));
}

void drawlayer(pagelayer &layer, composer compose, void *context) {
    if (layer.surface) {
        SDL_UpperBlit(layer.surface, 0, screen, 0);
        return;
    }
    compose(context);
    if (!layerskept())
        return;
    // Without memory for the copy the page was still composed; the next
    // drawing simply tries again.
    layer.surface = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
}

void freelayer(pagelayer &layer) {
    if (layer.surface)
        SDL_FreeSurface(layer.surface);
    layer.surface = 0;
}
