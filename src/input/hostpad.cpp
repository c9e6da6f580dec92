// The controllers as the program sees them. On the console SDL's own
// joysticks and events pass straight through. On a desktop the keyboard
// plays the console's pad (joystick 0), the host's joysticks move up by one,
// and a quit request ends the program.
#include "input/hostpad.h"

#include <cstdlib>
#include <cstring>

#include "input/input.h"

#if HOST_PAD

namespace {

// The keys that play the console's controls; every other key stays a key.
struct PadKey {
    SDLKey key;
    Uint8 button;
};

const PadKey padkeys[] = {
    {SDLK_UP, btn_up},           {SDLK_KP8, btn_up},
    {SDLK_DOWN, btn_down},       {SDLK_KP2, btn_down},
    {SDLK_LEFT, btn_left},       {SDLK_KP4, btn_left},
    {SDLK_RIGHT, btn_right},     {SDLK_KP6, btn_right},
    {SDLK_KP7, btn_upleft},      {SDLK_KP1, btn_downleft},
    {SDLK_KP3, btn_downright},   {SDLK_KP9, btn_upright},
    {SDLK_KP5, btn_click},       {SDLK_c, btn_click},
    {SDLK_s, btn_start},         {SDLK_TAB, btn_select},
    {SDLK_l, btn_ltrigger},      {SDLK_r, btn_rtrigger},
    {SDLK_a, btn_a},             {SDLK_RETURN, btn_a},
    {SDLK_KP_ENTER, btn_a},      {SDLK_b, btn_b},
    {SDLK_x, btn_x},             {SDLK_y, btn_y},
    // "+": the = key where + is its shifted sign, and the key of its own
    // that some layouts have.
    {SDLK_EQUALS, btn_volup},    {SDLK_PLUS, btn_volup},
    {SDLK_KP_PLUS, btn_volup},   {SDLK_PAGEUP, btn_volup},
    {SDLK_MINUS, btn_voldown},   {SDLK_KP_MINUS, btn_voldown},
    {SDLK_PAGEDOWN, btn_voldown}, {SDLK_ESCAPE, btn_voldown},
};

// The console has no mouse and no window to gain or lose focus.
const Uint8 offtypes[] = {
    SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_ACTIVEEVENT,
};

const PadKey *padkey(SDLKey key) {
    for (size_t i = 0; i < sizeof padkeys / sizeof padkeys[0]; i++)
        if (padkeys[i].key == key)
            return &padkeys[i];
    return 0;
}

// The joystick index of a joystick event, or null for other events.
Uint8 *joystickindex(SDL_Event &e) {
    switch (e.type) {
    case SDL_JOYAXISMOTION: return &e.jaxis.which;
    case SDL_JOYBALLMOTION: return &e.jball.which;
    case SDL_JOYHATMOTION: return &e.jhat.which;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: return &e.jbutton.which;
    default: return 0;
    }
}

// Turns a host event into the one the console would send. False when the
// event has no console counterpart and is dropped.
bool toconsole(SDL_Event &e) {
    if (e.type == SDL_QUIT) {
        // Closing the window or stopping the process from the terminal
        // leaves at once, as leaving without saving does. This is ordinary
        // program flow (SDL's signal handler only queued the request), so
        // exit() is safe here and is the right end: it runs the normal exit
        // handlers like a return from main, and the program has nothing
        // buffered to write. No file is open while the program waits.
        SDL_Quit();
        std::exit(0);
    }
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        if (const PadKey *p = padkey(e.key.keysym.sym)) {
            const bool down = e.type == SDL_KEYDOWN;
            SDL_Event b;
            std::memset(&b, 0, sizeof b);
            b.jbutton.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
            b.jbutton.which = 0;
            b.jbutton.button = p->button;
            b.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
            e = b;
        }
        return true;
    }
    if (Uint8 *which = joystickindex(e)) {
        if (*which == 255)
            return false;  // no room for it behind the virtual pad
        ++*which;
    }
    return true;
}

}  // namespace

void padinit() {
    for (size_t i = 0; i < sizeof offtypes; i++)
        SDL_EventState(offtypes[i], SDL_IGNORE);
}

int padnumjoysticks() { return SDL_NumJoysticks() + 1; }

SDL_Joystick *padjoystickopen(int n) { return n == 0 ? 0 : SDL_JoystickOpen(n - 1); }

int padwaitevent(SDL_Event *event) {
    for (;;) {
        if (!SDL_WaitEvent(event))
            return 0;
        if (toconsole(*event))
            return 1;
    }
}

int padpollevent(SDL_Event *event) {
    while (SDL_PollEvent(event))
        if (toconsole(*event))
            return 1;
    return 0;
}

#else  // the console: SDL's own controllers and events

void padinit() {}
int padnumjoysticks() { return SDL_NumJoysticks(); }
SDL_Joystick *padjoystickopen(int n) { return SDL_JoystickOpen(n); }
int padwaitevent(SDL_Event *event) { return SDL_WaitEvent(event); }
int padpollevent(SDL_Event *event) { return SDL_PollEvent(event); }

#endif
