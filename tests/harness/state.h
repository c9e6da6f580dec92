// The harness's shared record of one test: the script still to deliver and
// what the program has done so far. Internal to the harness.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace harness {

struct Group {
    bool inpause;  // delivered during the next pause, else at the next wait
    std::vector<SDL_Event> events;
};

// The bytes a file held when the program last called fsync on it.
struct Synced {
    dev_t dev;
    ino_t ino;
    int count;
    std::string bytes;
};

struct State {
    std::deque<Group> script;
    int delivered = 0;  // groups of the script delivered so far
    // Input made during a pause, on the devices until SDL next pumps them.
    std::vector<SDL_Event> unpumped;
    std::vector<Page> pages;
    Page current;  // lines drawn since the last base screen
    Page base;     // lines of the last base screen
    bool inbase = false;
    int basescreens = 0;
    std::vector<std::string> steps;
    std::vector<int> pauses;
    int syncs = 0;
    std::vector<Synced> synced;
    std::vector<Replacement> replacements;
    int refreshes = 0;          // whole-display refreshes showing the page
    int otherrefreshes = 0;     // any other SDL_UpdateRect
    std::vector<std::string> badpages;  // pages not shown by exactly one refresh
    bool failsurfaces = false;
    int controllers = 1;
    std::vector<int> opened;
    std::vector<int> closed;
    // (SDL joystick index, axis) -> the last position an event reported.
    std::map<std::pair<int, int>, int> axes;
    bool failvideo = false;
    int failwaits = 0;
    // Calls that reached each wrap: (wrapped symbol, made while the base
    // screen was being drawn) -> count.
    std::map<std::pair<std::string, bool>, int> wrapcalls;
};

State &state();

// Counts a call that reached a wrap; every wrap calls it first, with its own
// __func__ ("__wrap_" and the wrapped symbol).
void reached(const char *wrapfunction);

}  // namespace harness
