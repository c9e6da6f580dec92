// The bindings of the three controllers, the built-in defaults, and the
// three files a save writes: the stored mapping file the configurator reads
// back on its next start, and the game's menu and flight key-binding files.
// Plain C++ and POSIX file calls; nothing here knows about SDL.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The bindings of one controller. The field order is also the layout of each
// record in the stored mapping file, so it must never change.
//   axis fields:  0 unbound, else (axis index + 1) with the sign of the half
//                 that triggers the action (-6: axis 5 towards negative);
//   hat:          hat index, -1 when the directions are not on a hat;
//   *_hat:        hat position meaning that direction (1 up, 2 right,
//                 4 down, 8 left), -1 unbound; stored as the joystick sent it;
//   buttons:      button index, -1 unbound;
//   threshold:    10000 when the directions are on axes, else 2 (kept only
//                 because the stored file holds it).
struct control_def {
    int32_t up_axis;
    int32_t down_axis;
    int32_t left_axis;
    int32_t right_axis;
    int32_t hat;
    int32_t up_hat;
    int32_t down_hat;
    int32_t left_hat;
    int32_t right_hat;
    int32_t up;
    int32_t down;
    int32_t left;
    int32_t right;
    int32_t alt_thrust;
    int32_t primary;
    int32_t special;
    int32_t escape;
    int32_t cancel;
    int32_t exit;
    int32_t delete_;  // "delete" is a C++ keyword
    int32_t zoomin;
    int32_t zoomout;
    int32_t search;
    int32_t threshold;
};
// The record must be 24 packed 32-bit fields: an array of negative size
// stops the build otherwise.
typedef char control_def_is_96_bytes[sizeof(control_def) == 96 ? 1 : -1];

// What a field holds, which also says what it holds while nothing is bound
// to it.
enum fieldkind {
    axisfield,      // 0 unbound
    hatfield,       // the hat or one of its positions: -1 unbound
    buttonfield,    // -1 unbound
    thresholdfield  // unbound directions are not on axes: 2
};

// One field of the record: its name (as the record calls it, "delete" for
// delete_), its member, its kind and its built-in value for each controller.
struct fieldinfo {
    const char *name;
    int32_t control_def::*field;
    fieldkind kind;
    int32_t gp2x, usb1, usb2;
};

// Every field of the record, in record order, which is also the order of the
// stored file. The one list of the fields: the defaults, the unbound record,
// the stored file and the tests' field lists all come from it.
extern const fieldinfo fieldtable[];

// The sizes of the stored file: recordfields 32-bit fields a record, three
// records, nothing else.
const size_t fieldbytes = 4;
const size_t recordfields = sizeof(control_def) / fieldbytes;  // 24
const size_t recordbytes = recordfields * fieldbytes;          // 96
const size_t storedbytes = 3 * recordbytes;                    // 288

// Indexed by controller: 0 the console's own controls, 1 USB joystick 1,
// 2 USB joystick 2.
extern control_def controls[3];         // the bindings being edited and saved
extern control_def defaultcontrols[3];  // the built-in defaults

extern const char binfilename[];   // "zarizezoz_files/zarizezoz.bin"
extern const char menufilename[];  // "zarizezoz_files/menu.key"
extern const char trelfilename[];  // "zarizezoz_files/trel.key"

// Fills defaultcontrols with the built-in table and copies it into controls.
void loaddefaults();

// A record with nothing bound: every axis field 0, the hat, its positions
// and every button -1, and the threshold of directions not on axes (2).
control_def unboundrecord();

// Reads the stored mapping file into controls. 1: three whole records were
// read. 0: no regular file there (controls untouched) or a short one
// (controls reset to defaultcontrols). Never waits on a fifo or a device.
int readconfig();

// Writes the stored mapping file, then the menu key file, then the flight
// key file, stopping at the first failure with one line on stderr.
// 1 when all three are whole on disk, 0 otherwise.
int writeconfig();
