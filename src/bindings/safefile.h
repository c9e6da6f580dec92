// Replacing a file without ever leaving a half-written one in its place,
// and without touching anything that is not the save's own.
#pragma once

#include <string>

#include "bindings/savefolders.h"

namespace savestatus {
enum kind {
    saved,       // the new contents are whole on disk under the path
    notcreated,  // the path cannot be written to, or no file could be created there
    notwritten   // a write, fsync, close or the final rename failed
};
}

// Writes bytes to a hidden file in the target's folder and renames it over
// the target once it is complete and synced; where the folder takes no new
// file, or keeps every entry made in it, the file is written in place. On
// a failure whatever stood there is left as it was (in place: never shorter
// than both its old and its new contents). A folder, fifo, device or socket
// at the target, or a file this process may not write, gives notcreated.
savestatus::kind savefile(savefolders &held, const savetarget &target, const std::string &bytes);
