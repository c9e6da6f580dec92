// The text of the game's two key-binding files, menu.key and trel.key, made
// from the three records: fixed lines first (the keyboard's bindings), then
// one section per controller with its lines in the order the game reads
// them. Each line is a row of a constant table below, so that a line is
// added, moved or made conditional in one place.
#include "bindings/keyfiles.h"

#include <stdio.h>

#include <cstddef>

namespace {

// A view of a constant table: where it starts and how many rows it has.
// It is a plain aggregate filled in by ROWS below, so that the key files'
// tables are constant data: gcc 4.0, the console's compiler, will not
// copy-initialise an aggregate's member through a constructor taking an
// array (it decays the array first).
template <typename T>
struct table {
    const T *first;
    std::size_t count;
    const T &operator[](std::size_t i) const { return first[i]; }
};

// The size of an array as a constant; a pointer does not compile.
template <typename T, std::size_t N>
char (&rowcount(const T (&)[N]))[N];
#define ROWS(rows) {rows, sizeof rowcount(rows)}

// "key = input button N" from one button field. An optional line is written
// only when the field holds a button (0 or more).
enum condition { always, whenbound };
struct buttonline {
    const char *key;    // "menu.select.3"
    const char *input;  // "joystick 1"
    int32_t control_def::*field;
    condition when;
};

// The keys of the four direction lines of a USB joystick, in the order
// up, down, left, right.
struct directionkeys {
    const char *key[4];
    const char *input;  // "joystick 1"
};

// One controller's part of a key file: a first line, the direction lines
// (USB joysticks only), its button lines, and perhaps an empty line.
struct section {
    int record;
    const char *title;
    const directionkeys *directions;  // null: the directions are plain buttons
    table<buttonline> buttons;
    bool emptylineafter;
};

struct keyfile {
    table<const char *> fixed;
    section sections[3];
};

// The fields one direction may be bound to, up, down, left, right.
struct directionfields {
    int32_t control_def::*axis;
    int32_t control_def::*hatposition;
    int32_t control_def::*button;
};
const directionfields directionfieldtable[4] = {
    {&control_def::up_axis, &control_def::up_hat, &control_def::up},
    {&control_def::down_axis, &control_def::down_hat, &control_def::down},
    {&control_def::left_axis, &control_def::left_hat, &control_def::left},
    {&control_def::right_axis, &control_def::right_hat, &control_def::right},
};

// The hat positions that name a direction; every other value (a diagonal,
// the centre, unbound) gives no line.
struct hatword {
    int32_t position;
    const char *word;
};
const hatword hatwords[] = {{1, "up"}, {4, "down"}, {8, "left"}, {2, "right"}};

const char headerline[] =
    "# THIS FILE WAS GENERATED AUTOMATICALLY BY ZARIZEZOZ, WRITTEN BY THE ZARIZEZOZ AUTHORS.";
const char editline[] = "# YOU WOULD NORMALLY USE ZARIZEZOZ TO CHANGE VALUES HERE.";

// ---- menu.key ----

const char *const menufixed[] = {
    headerline,
    editline,
    "# For possible GP2X USB keyboard:",
    "",
    "# Arrow key controls...",
    "menu.up.1 = key Up",
    "menu.down.1 = key Down",
    "menu.right.1 = key Right",
    "menu.left.1 = key Left",
    "menu.pageup.1 = key PageUp",
    "menu.pagedown.1 = key PageDown",
    "menu.home.1 = key Home",
    "menu.end.1 = key End",
    "menu.zoomin.1 = key PageUp",
    "menu.zoomout.1 = key PageDown",
    "menu.select.1 = key Return",
    "menu.cancel.1 = key Space",
    "",
    "# System utility keys.",
    "menu.delete.1 = key Delete",
    "menu.backspace.1 = key Backspace",
    "menu.editcancel.1 = key Escape",
    "menu.search.1 = key /",
    "menu.next.1 = key Tab",
    "menu.pause.1 = key Pause",
    "menu.fullscreen.1 = key F11",
    "menu.exit.1 = key F10",
    "menu.special.1 = key LeftAlt",
    "",
};

const buttonline menugp2x[] = {
    {"menu.up.2", "joystick 0", &control_def::up, always},
    {"menu.down.2", "joystick 0", &control_def::down, always},
    {"menu.left.2", "joystick 0", &control_def::left, always},
    {"menu.right.2", "joystick 0", &control_def::right, always},
    {"menu.zoomin.2", "joystick 0", &control_def::zoomin, always},
    {"menu.zoomout.2", "joystick 0", &control_def::zoomout, always},
    {"menu.search.2", "joystick 0", &control_def::search, always},
    {"menu.exit.2", "joystick 0", &control_def::exit, always},
    {"menu.select.2", "joystick 0", &control_def::primary, always},
    {"menu.cancel.2", "joystick 0", &control_def::cancel, always},
    {"menu.delete.2", "joystick 0", &control_def::delete_, always},
};

const directionkeys menuusb1directions = {
    {"menu.up.3", "menu.down.3", "menu.left.3", "menu.right.3"}, "joystick 1"};
const buttonline menuusb1[] = {
    {"menu.zoomin.3", "joystick 1", &control_def::zoomin, whenbound},
    {"menu.zoomout.3", "joystick 1", &control_def::zoomout, whenbound},
    {"menu.search.3", "joystick 1", &control_def::search, whenbound},
    {"menu.select.3", "joystick 1", &control_def::primary, always},
    {"menu.cancel.3", "joystick 1", &control_def::cancel, always},
    {"menu.delete.3", "joystick 1", &control_def::delete_, whenbound},
    {"menu.exit.3", "Joystick 1", &control_def::exit, whenbound},  // capital J, unlike every other line
};

const directionkeys menuusb2directions = {
    {"menu.up.4", "menu.down.4", "menu.left.4", "menu.right.4"}, "joystick 2"};
const buttonline menuusb2[] = {
    {"menu.select.4", "joystick 2", &control_def::primary, always},
    {"menu.cancel.4", "joystick 2", &control_def::cancel, always},
    {"menu.delete.4", "joystick 2", &control_def::delete_, whenbound},
};

const keyfile menufile = {
    ROWS(menufixed),
    {
        {0, "# GP2X built-in controls.", 0, ROWS(menugp2x), true},
        {1, "# USB Joystick 1 controls.", &menuusb1directions, ROWS(menuusb1), true},
        {2, "# USB Joystick 2 controls.", &menuusb2directions, ROWS(menuusb2), false},
    },
};

// ---- trel.key ----

const char *const trelfixed[] = {
    headerline,
    editline,
    "keys.1.name = Arrows",
    "keys.1.up.1 = key Up",
    "keys.1.down.1 = key Down",
    "keys.1.left.1 = key Left",
    "keys.1.right.1 = key Right",
    "keys.1.weapon.1 = key RightControl",
    "keys.1.special.1 = key RightShift",
    "keys.1.up.2 = key Keypad-8",
    "keys.1.down.2 = key Keypad-2",
    "keys.1.left.2 = key Keypad-4",
    "keys.1.right.2 = key Keypad-6",
    "keys.1.weapon.2 = key Keypad-Enter",
    "keys.1.special.2 = key Keypad-0",
    "keys.1.escape.1 = key Escape",
    "",
    "keys.2.name = WASD",
    "keys.2.up.1 = key w",
    "keys.2.down.1 = key s",
    "keys.2.left.1 = key a",
    "keys.2.right.1 = key d",
    "keys.2.weapon.1 = key v",
    "keys.2.special.1 = key b",
    "keys.2.escape.1 = key Escape",
    "",
    "keys.3.name = Arrows (2)",
    "keys.3.up.1 = key Up",
    "keys.3.down.1 = key Down",
    "keys.3.left.1 = key Left",
    "keys.3.right.1 = key Right",
    "keys.3.up.2 = key Keypad-8",
    "keys.3.down.2 = key Keypad-2",
    "keys.3.left.2 = key Keypad-4",
    "keys.3.right.2 = key Keypad-6",
    "keys.3.weapon.1 = key ]",
    "keys.3.special.1 = key [",
    "keys.3.escape.1 = key Escape",
    "",
};

const buttonline trelgp2x[] = {
    {"keys.4.up.1", "joystick 0", &control_def::up, always},
    {"keys.4.up.2", "joystick 0", &control_def::alt_thrust, whenbound},
    {"keys.4.down.1", "joystick 0", &control_def::down, always},
    {"keys.4.left.1", "joystick 0", &control_def::left, always},
    {"keys.4.right.1", "joystick 0", &control_def::right, always},
    {"keys.4.weapon.1", "joystick 0", &control_def::primary, always},
    {"keys.4.special.1", "joystick 0", &control_def::special, always},
    {"keys.4.escape.1", "joystick 0", &control_def::escape, always},
};

// In template 5 right is binding 2 in every mode, up, down and left binding 1.
const directionkeys trelusb1directions = {
    {"keys.5.up.1", "keys.5.down.1", "keys.5.left.1", "keys.5.right.2"}, "joystick 1"};
const buttonline trelusb1[] = {
    {"keys.5.up.2", "joystick 1", &control_def::alt_thrust, whenbound},
    {"keys.5.weapon.1", "joystick 1", &control_def::primary, always},
    {"keys.5.special.1", "joystick 1", &control_def::special, always},
    {"keys.5.escape.1", "joystick 1", &control_def::escape, whenbound},
};

const directionkeys trelusb2directions = {
    {"keys.6.up.1", "keys.6.down.1", "keys.6.left.1", "keys.6.right.1"}, "joystick 2"};
const buttonline trelusb2[] = {
    {"keys.6.up.2", "joystick 2", &control_def::alt_thrust, whenbound},
    {"keys.6.weapon.1", "joystick 2", &control_def::primary, always},
    {"keys.6.special.1", "joystick 2", &control_def::special, always},
};

const keyfile trelfile = {
    ROWS(trelfixed),
    {
        {0, "keys.4.name = GP2X", 0, ROWS(trelgp2x), true},
        {1, "keys.5.name = USB Joy1", &trelusb1directions, ROWS(trelusb1), true},
        {2, "keys.6.name = USB Joy2", &trelusb2directions, ROWS(trelusb2), false},
    },
};

// ---- writing ----

void putline(std::string &out, const std::string &line) {
    out += line;
    out += '\n';
}

void putbinding(std::string &out, const char *key, const char *input, const std::string &what) {
    putline(out, std::string(key) + " = " + input + " " + what);
}

std::string decimal(int64_t value) {
    char digits[24];
    snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    return digits;
}

// The axis number is the magnitude less one, worked out in 64 bits so that
// no stored value can overflow (-2147483648 is axis 2147483647).
std::string axisbinding(int32_t axis) {
    const int64_t value = axis;
    const int64_t number = (value < 0 ? -value : value) - 1;
    return "axis " + decimal(number) + (value < 0 ? " negative" : " positive");
}

// The mode is fixed by the record as a whole: axes when up is on an axis,
// else the hat when there is one, else buttons.
void putdirections(std::string &out, const control_def &rec, const directionkeys &keys) {
    for (int d = 0; d < 4; ++d) {
        const directionfields &f = directionfieldtable[d];
        const char *key = keys.key[d];
        if (rec.up_axis != 0) {
            putbinding(out, key, keys.input, axisbinding(rec.*f.axis));
        } else if (rec.hat >= 0) {
            for (std::size_t h = 0; h < sizeof hatwords / sizeof hatwords[0]; ++h)
                if (rec.*f.hatposition == hatwords[h].position)
                    putbinding(out, key, keys.input,
                               "hat " + decimal(rec.hat) + " " + hatwords[h].word);
        } else {
            putbinding(out, key, keys.input, "button " + decimal(rec.*f.button));
        }
    }
}

std::string generate(const keyfile &file, const control_def records[3]) {
    std::string out;
    for (std::size_t i = 0; i < file.fixed.count; ++i)
        putline(out, file.fixed[i]);
    for (int n = 0; n < 3; ++n) {
        const section &s = file.sections[n];
        const control_def &rec = records[s.record];
        putline(out, s.title);
        if (s.directions)
            putdirections(out, rec, *s.directions);
        for (std::size_t i = 0; i < s.buttons.count; ++i) {
            const buttonline &b = s.buttons[i];
            const int32_t button = rec.*b.field;
            if (b.when == always || button >= 0)
                putbinding(out, b.key, b.input, "button " + decimal(button));
        }
        if (s.emptylineafter)
            putline(out, "");
    }
    return out;
}

}  // namespace

std::string menukeyfile(const control_def records[3]) { return generate(menufile, records); }
std::string trelkeyfile(const control_def records[3]) { return generate(trelfile, records); }
