// Replacing a file without ever leaving a half-written one in its place.
#pragma once

#include <string>

enum class savestatus {
    saved,       // the new contents are whole on disk under the path
    notcreated,  // no file could be created beside the path
    notwritten,  // a write, flush, fsync, close or the final rename failed
};

// Writes bytes to a new file in the same folder as path and renames it over
// path once it is complete and synced. On any failure the new file is
// removed and whatever stood at path before is left exactly as it was.
// The file gets the permissions fopen(path, "w") would give a new file.
savestatus savefile(const char *path, const std::string &bytes);
