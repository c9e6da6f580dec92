// Replacing a file without ever leaving a half-written one in its place.
#pragma once

#include <string>
#include <vector>

namespace savestatus {
enum kind {
    saved,       // the new contents are whole on disk under the path
    notcreated,  // the path cannot be written to, or no file could be created there
    notwritten   // a write, fsync, close or the final rename failed
};
}

// Writes bytes to a new hidden file in the folder of the file that path
// names (symlinks followed to their final target, which need not exist
// yet) and renames it over that file once it is complete and synced; a
// symlink at path stays a symlink. On any failure the new file is removed
// and whatever stood there before is left exactly as it was.
//
// What stands at the path is looked at first, as an open for writing would
// find it: a folder, fifo, device or socket, or a file this process may not
// write, gives notcreated and nothing is touched.
//
// A new file gets 0666 less the umask; a replaced file keeps its permission
// bits where the file system can hold them. Nothing about permissions can
// fail a save.
//
// target, when given, receives the path of the file that is (or was to be)
// replaced once the symlinks are followed; it stays empty when what stands
// at the path could not be looked at.
savestatus::kind savefile(const char *path, const std::string &bytes, std::string *target = 0);

// Removes, beside each of the given targets, the hidden files savefile makes
// for it, as a save cut short by a kill or a power loss leaves them. Each
// folder is read once; nothing else in it is touched; failures are ignored.
void removeleftovers(const std::vector<std::string> &targets);
