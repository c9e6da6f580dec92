// Waiting for input, dropping queued input, and the button tests. Events come
// only through the host pad layer, so this file is the same in both builds.
#include "input/input.h"

#include "input/hostpad.h"

namespace {

// Pause before asking again when SDL's wait reports an error (its event
// queue is not running): the wait has no failure result, so it keeps waiting
// without making up an event and without spinning the processor.
const Uint32 waitretryms = 10;

// The kinds of event that flushevents drops and steps over.
const Uint8 inputtypes[] = {
    SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN,
    SDL_JOYBUTTONUP,   SDL_KEYDOWN,       SDL_KEYUP,
};

bool isinput(Uint8 type) {
    for (size_t i = 0; i < sizeof inputtypes; i++)
        if (inputtypes[i] == type)
            return true;
    return false;
}

// The joystick index is an unsigned byte compared as an int, so a devicenum
// outside 0..255 matches no joystick.
bool isdevice(Uint8 which, int devicenum) { return int(which) == devicenum; }

bool isvolume(Uint8 button) { return button == btn_volup || button == btn_voldown; }

bool accepted(const SDL_Event &e, int onlyAorB, int ignorebuttonup, int devicenum) {
    switch (e.type) {
    case SDL_KEYDOWN:
        // debug is always 1: a key press answers every page.
        return debug != 0;
    case SDL_JOYBUTTONDOWN: {
        const bool pad = e.jbutton.which == 0;
        const Uint8 button = e.jbutton.button;
        return (pad && isvolume(button)) ||
               (!onlyAorB && isdevice(e.jbutton.which, devicenum)) ||
               (onlyAorB && pad && (button == btn_a || button == btn_b));
    }
    case SDL_JOYBUTTONUP:
        return !ignorebuttonup && isdevice(e.jbutton.which, devicenum);
    case SDL_JOYAXISMOTION:
        return !onlyAorB && isdevice(e.jaxis.which, devicenum);
    case SDL_JOYHATMOTION:
        // A hat back at centre counts as a release.
        return !onlyAorB && isdevice(e.jhat.which, devicenum) &&
               (e.jhat.value != SDL_HAT_CENTERED || !ignorebuttonup);
    default:
        return false;
    }
}

bool anypress(const SDL_Event &e, int button) {
    return e.type == SDL_JOYBUTTONDOWN && e.jbutton.button == button;
}

bool padpress(const SDL_Event &e, int button) {
    return anypress(e, button) && e.jbutton.which == 0;
}

bool keypress(const SDL_Event &e, SDLKey key) {
    return e.type == SDL_KEYDOWN && e.key.keysym.sym == key;
}

}  // namespace

SDL_Event getevent(int onlyAorB, int ignorebuttonup, int devicenum) {
    SDL_Event event;
    for (;;) {
        if (!padwaitevent(&event)) {
            SDL_Delay(waitretryms);
            continue;
        }
        if (accepted(event, onlyAorB, ignorebuttonup, devicenum))
            return event;
    }
}

void flushevents() {
    SDL_Event event;
    while (padpollevent(&event))
        if (!isinput(event.type))
            return;
}

// Deliberate: the directions are tested on any joystick's button number;
// A, B, Vol+, Vol- and the diagonals only on the console's own (joystick 0).
// The direction tests and isAorB serve the menu and its Yes/No pages, whose
// waits (devicenum 0) let no other joystick's buttons through, so there the
// joystick makes no difference. The volume tests also serve the wizard of
// USB joystick 1 or 2, where that joystick's presses arrive: its button 16
// or 17 is an ordinary answer there, not a skip or a cancel, so only the
// console's Vol+ and Vol- count.
int isup(SDL_Event event) { return anypress(event, btn_up) || keypress(event, SDLK_UP); }
int isdown(SDL_Event event) { return anypress(event, btn_down) || keypress(event, SDLK_DOWN); }
int isleft(SDL_Event event) { return anypress(event, btn_left) || keypress(event, SDLK_LEFT); }
int isright(SDL_Event event) { return anypress(event, btn_right) || keypress(event, SDLK_RIGHT); }

int isAorB(SDL_Event event) {
    return padpress(event, btn_a) || padpress(event, btn_b) || keypress(event, SDLK_RETURN);
}

int isvolup(SDL_Event event) { return padpress(event, btn_volup); }
int isvoldown(SDL_Event event) { return padpress(event, btn_voldown); }

int isdiagonal(SDL_Event event) {
    return padpress(event, btn_upleft) || padpress(event, btn_downleft) ||
           padpress(event, btn_downright) || padpress(event, btn_upright);
}
