// Replacing a file without ever leaving a half-written one in its place,
// and without touching anything that is not the save's own.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace savestatus {
enum kind {
    saved,       // the new contents are whole on disk under the path
    notcreated,  // the path cannot be written to, or no file could be created there
    notwritten   // a write, fsync, close or the final rename failed
};
}

// An open file descriptor (-1: none), closed on every way out, whatever
// state a read or a save stops in.
class descriptor {
public:
    int fd;

    explicit descriptor(int opened = -1) : fd(opened) {}
    ~descriptor();

    // Writes all of bytes, going on after a short write or a signal.
    bool writeall(const std::string &bytes);
    // Closes the file now; whether the close reported no error. The
    // descriptor is gone afterwards either way.
    bool closefile();

private:
    descriptor(const descriptor &);
    descriptor &operator=(const descriptor &);
};

// What an open for writing of a path would end at: the path with every
// symlink followed to its final target (which need not exist yet), and
// what stands there. Looked up once per save; the save and the lock both
// work from it.
struct savetarget {
    enum kindof {
        missing,     // nothing there yet: the save creates it
        regular,     // a file the save replaces
        other,       // a folder, fifo, device or socket
        unreachable  // a loop, a link that cannot be read, a path through a file
    } kind;
    std::string path;  // after every symlink; "" when unreachable
    mode_t mode;       // of a regular file
    uid_t uid;
    gid_t gid;
};
savetarget findtarget(const char *path);

// Writes bytes to a new hidden file in the target's folder and renames it
// over the target once it is complete and synced; a symlink at the path
// the target was found from stays a symlink. On any failure the new file
// is removed and whatever stood there before is left exactly as it was.
//
// A folder, fifo, device or socket at the target, or a file this process
// may not write, gives notcreated and nothing is touched.
//
// A new file gets 0666 less the umask; a replaced file keeps its
// permission bits (set-user-ID, set-group-ID and sticky are dropped), and
// its owner and group, where the file system and the process's rights
// allow. Nothing about permissions or owners can fail a save.
//
// Where the folder cannot take a new file (no right to create one there, no
// room for another entry, a name too long for the hidden one) while the
// file itself is there and writable, the file is written in place instead:
// truncated, written and synced, as an open for writing would do. Then a
// power cut part way can leave that file short; it keeps its inode, and
// with it its owner, mode and hard links.
savestatus::kind savefile(const savetarget &target, const std::string &bytes);

// Keeps other saves out of the folders a save writes into, for as long as
// the object lives, and clears away what saves cut short left there.
//
// Each folder is locked with flock on the folder itself, which needs no
// file of its own and which the kernel releases when the process ends, so
// a killed save never keeps the next one out. Where another save holds a
// folder, the lock is tried again for up to lockwaitms in all, however
// many folders are held; where the file system has no such locks, or the
// folder cannot be opened (one the process may write but not read), the
// save goes on without one.
class savelock {
public:
    static const int lockwaitms = 5000;

    // Locks the folders of the given targets (unreachable ones are passed
    // over), all before any file is written, in the order of their device
    // and inode, which two saves cannot cross.
    explicit savelock(const std::vector<savetarget> &targets);
    ~savelock();

    // Whether another save kept the folder of target for the whole wait.
    bool busy(const savetarget &target) const;

    // Whether another save held one of the folders for a while: what stands
    // at the targets may have changed since they were looked up.
    bool waited() const;

    // Removes, beside each target in a folder this lock holds, the hidden
    // files a save of that target makes, as one cut short by a kill or a
    // power loss leaves them: regular files with one link and a name of
    // ours. Links, folders, other names and the folders not held are never
    // touched; failures are ignored.
    void removeleftovers();

private:
    // One entry per spelling of a folder among the targets.
    struct folder {
        std::string path;       // as the targets spell it ("" for ".")
        std::size_t lockentry;  // the entry whose open folder holds the lock:
                                // its own index for the first spelling of a
                                // folder, the first one's for the others
        DIR *dir;               // the open folder, on the entry that holds it
        dev_t dev;
        ino_t ino;
        enum { unlocked, held, heldelsewhere } state;
    };
    std::vector<folder> folders;
    std::vector<savetarget> targets;
    bool waitedforanother;

    void openfolders();
    std::vector<std::size_t> lockorder() const;
    void lockinorder(const std::vector<std::size_t> &order);
    const folder *lockof(const savetarget &target) const;

    savelock(const savelock &);
    savelock &operator=(const savelock &);
};
