// Replacing a file without ever leaving a half-written one in its place,
// and without touching anything that is not the save's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace savestatus {
enum kind {
    saved,       // the new contents are whole on disk under the path
    notcreated,  // the path cannot be written to, or no file could be created there
    notwritten   // a write, fsync, close or the final rename failed
};
}

// Where a save of path lands: path with every symlink followed to its final
// target (which need not exist yet). "" when what stands there cannot be
// looked at (a loop, a link that cannot be read, a path through a file).
std::string savetarget(const char *path);

// Writes bytes to a new hidden file in the folder of the file that path
// names (symlinks followed to their final target) and renames it over that
// file once it is complete and synced; a symlink at path stays a symlink.
// On any failure the new file is removed and whatever stood there before
// is left exactly as it was.
//
// What stands at the path is looked at first, as an open for writing would
// find it: a folder, fifo, device or socket, or a file this process may not
// write, gives notcreated and nothing is touched.
//
// A new file gets 0666 less the umask; a replaced file keeps its permission
// bits, and its owner and group, where the file system and the process's
// rights allow. Nothing about permissions or owners can fail a save.
//
// Where the folder cannot take a new file (no right to create one there, no
// room for another entry, a name too long for the hidden one) while the
// file itself is there and writable, the file is written in place instead:
// truncated, written and synced, as an open for writing would do. Then a
// power cut part way can leave that file short; it keeps its inode, and
// with it its owner, mode and hard links.
savestatus::kind savefile(const char *path, const std::string &bytes);

// Keeps other saves out of the folders a save writes into, for as long as
// the object lives, and clears away what saves cut short left there.
//
// Each folder is locked with flock on the folder itself, which needs no
// file of its own and which the kernel releases when the process ends, so
// a killed save never keeps the next one out. Where another save holds a
// folder, the lock is tried again for up to lockwaitms in all; where the
// file system has no such locks, or the folder cannot be opened, the save
// goes on without one.
class savelock {
public:
    static const int lockwaitms = 5000;

    // Locks the folders of the given targets (as savetarget gives them; ""
    // entries are passed over), in an order that two saves cannot cross.
    explicit savelock(const std::vector<std::string> &targets);
    ~savelock();

    // Whether another save kept the folder of target for the whole wait.
    bool busy(const std::string &target) const;

    // Removes, beside each target in a folder this lock holds, the hidden
    // files a save of that target makes, as one cut short by a kill or a
    // power loss leaves them: regular files with one link and a name of
    // ours. Links, folders, other names and the folders not held are never
    // touched; failures are ignored.
    void removeleftovers() const;

private:
    struct folder {
        std::string path;      // as the targets spell it ("" for ".")
        std::size_t same;      // index of the entry that holds its lock
        int fd;                // the open folder, on the entry that holds it
        dev_t dev;
        ino_t ino;
        enum { unlocked, held, heldelsewhere } state;
    };
    std::vector<folder> folders;
    std::vector<std::string> targets;

    const folder *lockof(const std::string &target) const;

    savelock(const savelock &);
    savelock &operator=(const savelock &);
};
