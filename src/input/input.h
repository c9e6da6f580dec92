// Waiting for input, dropping queued input, and the tests that say what an
// event means on the console. Everything the screens read comes through here.
#pragma once

#include <SDL.h>

// While non-zero, every key press counts as input (so a USB keyboard answers
// every page). A fixed setting of the program, kept under its own name
// "debug" though it is always on and nothing turns it off.
const int debug = 1;

// Console button numbers (buttons of joystick 0).
enum {
    btn_up = 0, btn_upleft = 1, btn_left = 2, btn_downleft = 3,
    btn_down = 4, btn_downright = 5, btn_right = 6, btn_upright = 7,
    btn_start = 8, btn_select = 9, btn_ltrigger = 10, btn_rtrigger = 11,
    btn_a = 12, btn_b = 13, btn_x = 14, btn_y = 15,
    btn_volup = 16, btn_voldown = 17, btn_click = 18
};

// Blocks until an event arrives that the three arguments accept and returns
// it; every other event is consumed. onlyAorB and ignorebuttonup are
// switches (0 off, any other value on) and devicenum is the controller whose
// joystick input is wanted. The three ints and their names are the
// program's interface since its start, which every page calls by them
// (getevent(0, 1, joynum), getevent(1, 1, 0)); they stay ints, not bools or
// an enum.
SDL_Event getevent(int onlyAorB, int ignorebuttonup, int devicenum);

// Drops queued input without waiting; stops after dropping the first queued
// event that is not input.
void flushevents();

int isup(SDL_Event event);
int isdown(SDL_Event event);
int isleft(SDL_Event event);
int isright(SDL_Event event);
int isAorB(SDL_Event event);
int isvolup(SDL_Event event);
int isvoldown(SDL_Event event);
int isdiagonal(SDL_Event event);
