// Replacing a file without ever leaving a half-written one in its place,
// and without touching anything that is not the save's own.
#pragma once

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

class savelock;

// Writes bytes to a new hidden file in the target's folder and renames it
// over the target once it is complete and synced; a symlink at the path
// the target was found from stays a symlink. On any failure the new file
// is removed and whatever stood there before is left exactly as it was.
//
// Right before the hidden file is made, and again right before the rename
// and before the hidden file is removed, the folder standing at the
// target's folder path is checked against the lock by device and inode:
// a folder the lock does not hold yet is locked then (in what is left of
// the lock's one wait), one another save keeps fails the save before
// anything is made (notcreated), and a folder no longer the one the
// hidden file went into fails it before the rename (notwritten), the
// hidden file left where it is.
//
// A folder, fifo, device or socket at the target, or a file this process
// may not write, gives notcreated and nothing is touched.
//
// A new file gets 0666 less the umask; a replaced file keeps its
// permission bits (set-user-ID, set-group-ID and sticky are dropped), and
// its owner and group, where the file system and the process's rights
// allow. The hidden file is made with no more permission than the file
// will end with. Nothing about permissions or owners can fail a save.
//
// Where the folder cannot take a new file (no right to create one there, no
// room for another entry, a name too long for the hidden one, over quota)
// while the file itself is there and writable, or where the folder keeps
// every entry made in it (append-only: no rename, no removal), the file
// is written in place instead: locked with flock against another save
// writing it in place, its set-user-ID, set-group-ID and sticky bits
// dropped, emptied, written and synced. Then a power cut part way can leave
// that file short; it keeps its inode, and with it its owner, mode and hard
// links.
savestatus::kind savefile(const savetarget &target, const std::string &bytes, savelock &lock);

// Keeps other saves out of the folders a save writes into, for as long as
// the object lives, and clears away what saves cut short left there.
//
// A folder is known by its device and inode, never by how a path spells
// it. Each folder is locked with flock on the folder itself, which needs
// no file of its own and which the kernel releases when the process ends,
// so a killed save never keeps the next one out. Where another save holds
// a folder, the lock is tried again until lockwaitms have passed on the
// clock since the first folder was found held, however many folders are
// held and however slowly the process runs; where the file system has no
// such locks, or the folder cannot be opened (one the process may write
// but not read), the save goes on without one.
class savelock {
public:
    static const int lockwaitms = 5000;

    // Locks the folders of the given targets (unreachable ones are passed
    // over), all before any file is written, in the order of their device
    // and inode, which two saves cannot cross.
    explicit savelock(const std::vector<savetarget> &targets);
    ~savelock();

    // The targets looked up again: a folder they now lie in that was not
    // met before is locked too, in what is left of the wait.
    void follow(const std::vector<savetarget> &targets);

    // Whether another save kept the folder of target for the whole wait.
    bool busy(const savetarget &target) const;

    // Whether another save held one of the folders for a while: what stands
    // at the targets may have changed since they were looked up.
    bool waited() const;

    // Removes, beside each target in a folder this lock holds, the hidden
    // files a save of that target makes, as one cut short by a kill or a
    // power loss leaves them: regular files with one link and a name of
    // ours. The folder is listed through its open descriptor, and each
    // removal, by path, is made only while that path still leads to the
    // same folder. Links, folders, other names and the folders not held
    // are never touched; failures are ignored, but a folder that refuses
    // the removal of a leftover of ours (append-only) is noted, and the
    // files there are then written in place.
    void removeleftovers();

    // Right before a file is made in, or written in place in, the folder
    // at path: whether the folder standing there now may be written into,
    // held by this lock or one that cannot be locked at all. A folder not
    // met before is locked now, in what is left of the wait. That folder
    // is the one the following calls ask about.
    bool mayenter(const std::string &path);
    // Whether the folder at path is still the one mayenter last let in.
    bool stillentered(const std::string &path) const;
    // Whether that folder keeps every entry made in it, and noting that it
    // does.
    bool enteredkeepsentries() const;
    void enteredkeepsall();

    // Locks a file about to be written in place, trying again in what is
    // left of the wait; false when another save kept it. Closing the file
    // releases the lock.
    bool lockfile(int fd);

private:
    struct folder {
        dev_t dev;
        ino_t ino;
        mode_t mode;
        int fd;            // the open folder that holds the lock; -1: none
        std::string path;  // a spelling that led to it ("" for ".")
        enum { unlocked, held, unlockable, heldelsewhere } state;
        bool keepsentries;  // append-only: nothing made there can go
    };
    // A spelling of a folder among the targets, as looked up last.
    struct spelling {
        std::string path;
        std::size_t folderindex;
    };
    // The one wait of a save, by elapsed time.
    struct clockwait {
        bool started;
        bool clocked;              // the first pause had a reading
        unsigned long startticks;  // the clock's count at the first pause
        long lastms;               // the time waited at the last pause
    };
    std::vector<folder> folders;
    std::vector<spelling> spellings;
    std::vector<savetarget> targets;
    clockwait waiting;
    bool waitedforanother;
    std::size_t entered;

    std::size_t meet(const std::string &path);
    std::size_t identify(const std::string &path);
    std::size_t find(dev_t dev, ino_t ino) const;
    // flock on fd, tried again in what is left of the wait.
    enum flockresult { locked, nolocks, keptelsewhere };
    flockresult flockwaiting(int fd);
    void lock(folder &f);
    bool waitabit();
    const folder *folderoftarget(const savetarget &target) const;

    savelock(const savelock &);
    savelock &operator=(const savelock &);
};
