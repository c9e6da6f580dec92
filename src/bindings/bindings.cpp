// The bindings of the three controllers: their built-in values, the stored
// mapping file read at start-up, and the save that writes it and the two
// key files, all three or (when another save keeps a folder) none.
#include "bindings/bindings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/keyfiles.h"
#include "bindings/descriptor.h"
#include "bindings/hiddenfile.h"
#include "bindings/safefile.h"
#include "bindings/savefolders.h"

control_def controls[3];
control_def defaultcontrols[3];

const char binfilename[] = "zarizezoz_files/zarizezoz.bin";
const char menufilename[] = "zarizezoz_files/menu.key";
const char trelfilename[] = "zarizezoz_files/trel.key";

// The fields in record order, each with its built-in values.
const fieldinfo fieldtable[] = {
    {"up_axis",    &control_def::up_axis,     axisfield,        0,    -6,    -6},
    {"down_axis",  &control_def::down_axis,   axisfield,        0,     6,     6},
    {"left_axis",  &control_def::left_axis,   axisfield,        0,    -5,    -5},
    {"right_axis", &control_def::right_axis,  axisfield,        0,     5,     5},
    {"hat",        &control_def::hat,         hatfield,        -1,    -1,    -1},
    {"up_hat",     &control_def::up_hat,      hatfield,        -1,    -1,    -1},
    {"down_hat",   &control_def::down_hat,    hatfield,        -1,    -1,    -1},
    {"left_hat",   &control_def::left_hat,    hatfield,        -1,    -1,    -1},
    {"right_hat",  &control_def::right_hat,   hatfield,        -1,    -1,    -1},
    {"up",         &control_def::up,          buttonfield,      0,    -1,    -1},  // stick up
    {"down",       &control_def::down,        buttonfield,      4,    -1,    -1},  // stick down
    {"left",       &control_def::left,        buttonfield,      2,    -1,    -1},  // stick left
    {"right",      &control_def::right,       buttonfield,      6,    -1,    -1},  // stick right
    {"alt_thrust", &control_def::alt_thrust,  buttonfield,     11,     5,     5},  // right trigger
    {"primary",    &control_def::primary,     buttonfield,     12,     0,     0},  // A
    {"special",    &control_def::special,     buttonfield,     15,     3,     3},  // Y
    {"escape",     &control_def::escape,      buttonfield,     13,     2,    -1},  // B
    {"cancel",     &control_def::cancel,      buttonfield,      8,     9,     9},  // Start
    {"exit",       &control_def::exit,        buttonfield,      9,     8,    -1},  // Select
    {"delete",     &control_def::delete_,     buttonfield,     14,     1,     1},  // X
    {"zoomin",     &control_def::zoomin,      buttonfield,     10,     4,    -1},  // left trigger
    {"zoomout",    &control_def::zoomout,     buttonfield,     11,     5,    -1},  // right trigger
    {"search",     &control_def::search,      buttonfield,     13,    10,    -1},  // B
    {"threshold",  &control_def::threshold,   thresholdfield,   2, 10000, 10000},
};

namespace {

const std::size_t fieldcount = sizeof fieldtable / sizeof fieldtable[0];
// Every field of the record is in the table: an array of negative size stops
// the build otherwise.
typedef char every_field_in_the_table[fieldcount == recordfields ? 1 : -1];
// The largest value a stored field holds.
const uint32_t int32max = 0x7fffffff;

// Two's-complement little-endian, whatever the host's own order.
void encode(int32_t value, unsigned char *out) {
    const uint32_t bits = static_cast<uint32_t>(value);
    for (std::size_t i = 0; i < fieldbytes; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t decode(const unsigned char *in) {
    uint32_t bits = 0;
    for (std::size_t i = 0; i < fieldbytes; ++i)
        bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    // Spelled out so that no conversion of an out-of-range value is needed.
    if (bits <= int32max)
        return static_cast<int32_t>(bits);
    return -static_cast<int32_t>(~bits) - 1;
}

std::string storedfile(const control_def records[3]) {
    std::string bytes(storedbytes, '\0');
    unsigned char *out = reinterpret_cast<unsigned char *>(&bytes[0]);
    for (int r = 0; r < 3; ++r)
        for (std::size_t f = 0; f < fieldcount; ++f) {
            encode(records[r].*fieldtable[f].field, out);
            out += fieldbytes;
        }
    return bytes;
}

void decoderecords(const unsigned char *in, control_def records[3]) {
    for (int r = 0; r < 3; ++r)
        for (std::size_t f = 0; f < fieldcount; ++f) {
            records[r].*fieldtable[f].field = decode(in);
            in += fieldbytes;
        }
}

// Reads until count bytes are in or the file ends; the bytes read.
std::size_t readupto(int fd, unsigned char *out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, out + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The three files of a save, in the order they are written.
struct savestage {
    const char *path;
    std::string (*contents)(const control_def records[3]);
};

const savestage savestages[] = {
    {binfilename, storedfile},
    {menufilename, menukeyfile},
    {trelfilename, trelkeyfile},
};

// The line of a stage that failed; false when it did not. Deliberate:
// "__LINE__" sits inside the string, so the line says those eight
// characters and no line number: the line this configurator has always
// printed, kept to the letter.
bool reportfailure(const savestage &s, savestatus::kind status) {
    if (status == savestatus::notcreated)
        std::fprintf(stderr, "write error to %s in writeconfig() line: line __LINE__ \n", s.path);
    else if (status == savestatus::notwritten)
        std::fprintf(stderr, "write error to %s in writeconfig(): line __LINE__ \n", s.path);
    return status != savestatus::saved;
}

int32_t unboundvalue(fieldkind kind) {
    switch (kind) {
    case axisfield: return 0;
    case thresholdfield: return 2;
    default: return -1;
    }
}

}  // namespace

control_def unboundrecord() {
    control_def record;
    for (std::size_t i = 0; i < fieldcount; ++i)
        record.*fieldtable[i].field = unboundvalue(fieldtable[i].kind);
    return record;
}

void loaddefaults() {
    for (std::size_t i = 0; i < fieldcount; ++i) {
        const fieldinfo &f = fieldtable[i];
        defaultcontrols[0].*f.field = f.gp2x;
        defaultcontrols[1].*f.field = f.usb1;
        defaultcontrols[2].*f.field = f.usb2;
    }
    for (int r = 0; r < 3; ++r)
        controls[r] = defaultcontrols[r];
}

int readconfig() {
    // Only a regular file is read: the open cannot wait on a fifo or a
    // device, and anything else counts as no file at all.
    const descriptor in(open(binfilename, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (in.fd < 0)
        return 0;
    struct stat st;
    if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Exactly three records are read; anything after them is left alone.
    unsigned char bytes[storedbytes];
    if (readupto(in.fd, bytes, storedbytes) != storedbytes) {
        for (int r = 0; r < 3; ++r)
            controls[r] = defaultcontrols[r];
        return 0;
    }
    decoderecords(bytes, controls);
    return 1;
}

int writeconfig() {
    const std::size_t stages = sizeof savestages / sizeof savestages[0];
    // Each folder the three files go into, held by its descriptor from the
    // moment it is found, and what stands at each path in it.
    savefolders held;
    std::vector<savetarget> targets;
    for (std::size_t i = 0; i < stages && held.started(); ++i)
        targets.push_back(held.find(savestages[i].path));
    // One save at a time in each of those folders: two programs saving at
    // once neither mix their files nor take away each other's hidden ones.
    // Whether every folder is free is known before the first file is
    // written, so that the three files never come from two saves.
    held.lockall();
    // The save that held a folder may have made or replaced the files there,
    // or another program changed links or folders meanwhile: the paths are
    // followed again as they stand now, and a folder they now lead to is
    // locked too, in what is left of the wait.
    if (held.waited()) {
        held.forget();
        for (std::size_t i = 0; i < targets.size(); ++i)
            targets[i] = held.find(savestages[i].path);
        held.lockall();
    }
    for (std::size_t i = 0; i < stages; ++i) {
        const bool busy = i >= targets.size() ||
                          (targets[i].folder != nofolder &&
                           held[targets[i].folder].lock == savefolder::heldelsewhere);
        if (busy) {
            reportfailure(savestages[i], savestatus::notcreated);
            return 0;
        }
    }
    // What a save cut short left there goes first, so that the room it took
    // is free for this one.
    removeleftovers(held, targets);
    for (std::size_t i = 0; i < stages; ++i) {
        const savestage &s = savestages[i];
        if (reportfailure(s, savefile(held, targets[i], s.contents(controls))))
            return 0;
    }
    return 1;
}
