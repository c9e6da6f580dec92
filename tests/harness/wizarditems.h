// The redefinition wizard's items as the player must see them, for each
// controller in the order they come: the one table that the tests, the
// pictures and the benchmark take the items, their number and their order
// from. A test picks an item by its prompt (itemnamed), never by its number,
// so an item added or moved in src/ui/wizard.cpp changes this table and the
// answers of the runs that answer every item (the ordinary runs of
// wizard_test, the scenarios of the real program), nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bindings/bindings.h"
#include "harness.h"

namespace harness {

struct wizarditem {
    const char *prompt;
    const char *hint;                  // null: no hint line
    int32_t control_def::*skipfield;   // skippable items: the field Vol+ sets to -1; else null
};

// A USB joystick's items: its directions, the items both joysticks are
// asked for, and between them the primary fire item (its prompt) and the
// items of that joystick alone.
inline std::vector<wizarditem> usbitems(const char *primary,
                                        std::initializer_list<wizarditem> own) {
    std::vector<wizarditem> items = {
        {"Up", nullptr, nullptr},
        {"Down", nullptr, nullptr},
        {"Left", nullptr, nullptr},
        {"Right", nullptr, nullptr},
        {"Alternate thrust", "(Default on GP2X is Right-Trigger)", &control_def::alt_thrust},
        {primary, "(Default on GP2X is A)", nullptr},
        {"Secondary fire", "(Default on GP2X is Y)", nullptr},
    };
    items.insert(items.end(), own);
    items.push_back({"Menu: Cancel", "(Default on GP2X is Start)", nullptr});
    items.push_back({"Melee: Delete ship", "(Default on GP2X is X)", &control_def::delete_});
    return items;
}

// By controller: 0 the console, 1 and 2 the USB joysticks. Every text as
// the program shows it (USB joystick 2's "Menu Select" with its capital S
// included).
inline const std::vector<wizarditem> wizarditems[3] = {
    {
        {"Up", "(Default is Stick-Up)", nullptr},
        {"Down", "(Default is Stick-Down)", nullptr},
        {"Left", "(Default is Stick-Left)", nullptr},
        {"Right", "(Default is Stick-Right)", nullptr},
        {"Alternate thrust", "(Default is Right-Trigger)", &control_def::alt_thrust},
        {"Primary fire / Menu select", "(Default is A)", nullptr},
        {"Secondary fire", "(Default is Y)", nullptr},
        {"Melee escape / Lander escape / Starmap search", "(Default is B)", nullptr},
        {"Starmap: Zoom In", "(Default is Left-Trigger)", nullptr},
        {"Starmap: Zoom Out", "(Default is Right-Trigger)", nullptr},
        {"Exit to main menu / Quit Vexbrawl", "(Default is Select)", nullptr},
        {"Menu: Cancel", "(Default is Start)", nullptr},
        {"Melee: Delete ship", "(Default is X)", nullptr},
    },
    usbitems("Primary fire / Menu select",
             {
                 {"Melee/Lander escape", "(Default on GP2X is B)", nullptr},
                 {"Starmap: Zoom In", "(Default on GP2X is Left-Trigger)", nullptr},
                 {"Starmap: Zoom Out", "(Default on GP2X is Right-Trigger)", nullptr},
                 {"Starmap: Search", "(Default on GP2X is Stick-Click)", &control_def::search},
                 {"Exit to main menu / Quit melee", "(Default on GP2X is Select)",
                  &control_def::exit},
             }),
    usbitems("Primary fire / Menu Select", {}),
};

inline int wizarditemcount(int joynum) { return int(wizarditems[joynum].size()); }

// The pages a whole run of joynum shows: a page for each item, the three
// frames of the confirmation before every item but the first, then the
// completion page's three frames and its wait.
inline int wizardpages(int joynum) {
    const int n = wizarditemcount(joynum);
    return n + 3 * (n - 1) + 4;
}

// The number of joynum's item with this prompt (0 the first); -1 when it has
// none, which the caller fails on, naming the prompt.
inline int itemnamed(int joynum, const std::string &prompt) {
    for (int i = 0; i < wizarditemcount(joynum); i++)
        if (prompt == wizarditems[joynum][std::size_t(i)].prompt)
            return i;
    return -1;
}

// The four directions, which a USB joystick's wizard asks first.
inline const char *const directionprompts[4] = {"Up", "Down", "Left", "Right"};

// Whether the first four items of joynum are its directions, in order.
inline bool directionsfirst(int joynum) {
    for (int d = 0; d < 4; d++)
        if (itemnamed(joynum, directionprompts[d]) != d)
            return false;
    return true;
}

// The console's presses that answer every one of its items in order: the
// stick for a direction, Vol+ for an item that may be skipped, otherwise the
// button the item's hint names as its default (A where it names none).
inline std::vector<int> consoleanswers() {
    struct named {
        const char *hint;
        int button;
    };
    static const named defaults[] = {
        {"(Default is Stick-Up)", btn_up},       {"(Default is Stick-Down)", btn_down},
        {"(Default is Stick-Left)", btn_left},   {"(Default is Stick-Right)", btn_right},
        {"(Default is A)", btn_a},               {"(Default is B)", btn_b},
        {"(Default is X)", btn_x},               {"(Default is Y)", btn_y},
        {"(Default is Left-Trigger)", btn_ltrigger},
        {"(Default is Right-Trigger)", btn_rtrigger},
        {"(Default is Select)", btn_select},     {"(Default is Start)", btn_start},
    };
    std::vector<int> presses;
    for (const wizarditem &it : wizarditems[0]) {
        int button = btn_a;
        for (const named &d : defaults)
            if (it.hint && std::string(it.hint) == d.hint)
                button = d.button;
        presses.push_back(it.skipfield ? int(btn_volup) : button);
    }
    return presses;
}

}  // namespace harness
