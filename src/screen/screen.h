// The display, the off-screen surface every page is composed on, the
// background and the four fonts, and the base screen every page starts with.
// A page is drawbasescreen(), then its own lines, then updatescreen().
#pragma once

#include <SDL.h>

#include <initializer_list>

#include "sfont/SFont.h"

constexpr int screenw = 320;
constexpr int screenh = 240;
constexpr int screenbpp = 16;
constexpr int screenflags = 0;  // a software surface, nothing else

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

// One line of a message page.
struct textline {
    int y;
    const char *text;
};

// Writes each line centred on screen in font, its top at its y.
inline void writecentred(const SFont_Font *font, std::initializer_list<textline> lines) {
    for (const textline &line : lines)
        SFont_WriteCenter(screen, font, line.y, line.text);
}
