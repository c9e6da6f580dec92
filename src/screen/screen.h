// The display, the off-screen surface every page is composed on, the
// background and the four fonts, and the base screen every page starts with.
// A page is drawbasescreen(), then its own lines, then updatescreen().
#pragma once

#include <SDL.h>

#include <stddef.h>

#include "sfont/SFont.h"

const int screenw = 320;
const int screenh = 240;
const int screenbpp = 16;
const int screenflags = 0;  // a software surface, nothing else

extern SDL_Surface *realscreen;  // the video surface; SDL's, never freed here
extern SDL_Surface *screen;      // off-screen page, same format as realscreen
extern SDL_Surface *background;  // the background in the display's format
extern SFont_Font *font_wh;      // white: the base screen and message pages
extern SFont_Font *font_ye;      // yellow: the cursor's entry, prompts
extern SFont_Font *font_bl;      // blue: other entries, hints
extern SFont_Font *font_gr;      // grey: entries of absent joysticks

int createdisplay();   // opens the video mode and creates screen; 1 or 0
int loadfonts();       // loads the four fonts (needs the display); 1 or 0
int loadsprites();     // loads the background (needs the display); 1 or 0
void freefonts();
void freesprites();
void drawbasescreen(); // background, title, credit and joystick count into screen
void updatescreen();   // copies screen to the display and refreshes it

// A part of a page that stays the same while the page is shown again and
// again (the base screen, the menu's entries, a question): composed once
// into a surface of its own, and from then on copied to screen whole, which
// costs one blit instead of every glyph again.
struct pagelayer {
    SDL_Surface *surface;  // null until composed and kept
    pagelayer() : surface(0) {}
};

// Whether layers are kept at all. Only a background that covers the whole
// screen with plain pixels erases the previous page; otherwise what a page
// shows depends on the page before it, which no kept copy can know, so every
// page is composed afresh.
bool layerskept();
// Puts the layer into screen: the first time by running compose (with the
// context the caller hands along, if any), and keeping a copy of the result
// when layers are kept and the copy can be made; afterwards by copying that
// copy. The composer takes its context by its own type, so a page hands its
// own data (const or not) and nothing is cast on the way.
void drawlayer(pagelayer &layer, void (*compose)());
template <typename Context>
void drawlayer(pagelayer &layer, void (*compose)(Context &), Context &context);
// The two halves drawlayer is made of: copies the layer's kept copy into
// screen (false, nothing done, when there is none), and keeps what screen
// now holds as the layer's copy.
bool drawkept(pagelayer &layer);
void keeplayer(pagelayer &layer);
template <typename Context>
void drawlayer(pagelayer &layer, void (*compose)(Context &), Context &context) {
    if (drawkept(layer))
        return;
    compose(context);
    keeplayer(layer);
}
// Frees a layer's copy; the next drawlayer composes it again.
void freelayer(pagelayer &layer);
// Copies rows y to y + h - 1 of the kept base screen into screen, erasing
// what was drawn over them since; false (nothing done) when no base screen
// is kept.
bool restorebase(int y, int h);

// A layer that frees its copy when it goes out of scope.
class scopedlayer {
public:
    pagelayer layer;
    scopedlayer() {}
    ~scopedlayer() { freelayer(layer); }

private:
    // One owner only: a copy would free the same surface twice.
    scopedlayer(const scopedlayer &);
    scopedlayer &operator=(const scopedlayer &);
};

// One line of a message page.
struct textline {
    int y;
    const char *text;
};

// Writes each line centred on screen in font, its top at its y.
inline void writecentred(const SFont_Font *font, const textline *lines, size_t count) {
    for (size_t i = 0; i < count; i++)
        SFont_WriteCenter(screen, font, lines[i].y, lines[i].text);
}
template <size_t N>
inline void writecentred(const SFont_Font *font, const textline (&lines)[N]) {
    writecentred(font, lines, N);
}
// A single line.
inline void writecentred(const SFont_Font *font, int y, const char *text) {
    SFont_WriteCenter(screen, font, y, text);
}
