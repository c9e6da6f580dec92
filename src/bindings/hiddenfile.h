// The hidden file a save writes a file's new contents into before it takes
// the file's place: ".NAME.zarizezoz-XXXXXX" in the same folder, so that
// the rename cannot cross file systems, marked with the program's name so
// that no other program's temporary files and none of the player's own look
// like it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "bindings/descriptor.h"
#include "bindings/savefolders.h"

// Made in the current folder; unless renamed into place (name cleared),
// closed and removed again however the save ends.
class hiddenfile : public descriptor {
public:
    std::string name;

    hiddenfile() {}
    ~hiddenfile() { remove(); }

    // A new hidden file for the file target, with mode (less the umask).
    bool create(const std::string &target, mode_t mode);
    // Whether the file is gone; errno says why not.
    bool remove();
};

// Removes, in each folder the save holds, the hidden files that saves of the
// targets cut short (killed, or by a power loss) left there: regular files
// with one link, of the user the save runs as, under a name of ours. A
// folder that refuses to let one go keeps every entry made in it
// (append-only), and its files are then written in place.
void removeleftovers(savefolders &held, const std::vector<savetarget> &targets);
