// The folders a save writes into, each held by its open descriptor from the
// moment it is found, and what stands at the three paths in them.
//
// Every create, rename, listing and removal of a save is made inside a
// folder held here, entered with fchdir: the console's kernel and C library
// have no *at() calls, and a path looked at a moment before may lead
// elsewhere by the time a call acts on it. The program is single-threaded,
// and the save returns to the folder it started in before it ends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bindings/folderlock.h"

// One folder of the save.
struct savefolder {
    std::string path;  // how it was reached from the start folder ("" for ".")
    int fd;            // -1: it cannot be opened (no read right), entered by path
    bool identified;   // dev and ino known
    dev_t dev;
    ino_t ino;
    enum { unlocked, held, unlockable, heldelsewhere } lock;
    bool keepsentries;               // append-only: nothing made there can go
    bool listed;                     // names holds every entry
    std::vector<std::string> names;  // its entries, as listed last
};

// What an open for writing of a path would end at, with every symlink
// followed: a name in one of the save's folders, and what stands there.
struct savetarget {
    enum kindof {
        missing,     // nothing there yet: the save creates it
        regular,     // a file the save replaces
        other,       // a folder, fifo, device or socket
        unreachable  // a loop, a link that cannot be read, a path through a file
    } kind;
    std::size_t folder;  // in savefolders; unset when unreachable
    std::string name;
    dev_t dev;  // of a regular file
    ino_t ino;
    mode_t mode;
    uid_t uid;
    gid_t gid;
};

class savefolders {
public:
    savefolders();
    // Back in the start folder, every folder closed (which lets its lock go).
    ~savefolders();

    // Whether the save could note where it started: without that it cannot
    // come back, and saves nothing.
    bool started() const { return startfd >= 0 || !startpath.empty(); }

    // Follows path to what an open would write, opening and listing each
    // folder met on the way.
    savetarget find(const char *path);

    // Locks every folder found and not locked yet, in the order of device
    // and inode, which two saves cannot cross, within the one wait.
    void lockall();
    // Whether another save held something for a while: what stands at the
    // paths may have changed since they were found.
    bool waited() const { return wait.waited; }
    // Forgets how paths led to folders, and what the folders held, so that
    // the paths can be found again; the folders stay held.
    void forget();

    // Makes the folder the current one; false when it cannot be entered
    // (one without a descriptor no longer at its path).
    bool enter(std::size_t folder);

    savefolder &operator[](std::size_t folder) { return folders[folder]; }
    const savefolder &operator[](std::size_t folder) const { return folders[folder]; }
    std::size_t count() const { return folders.size(); }

    // The user the save runs as.
    uid_t user();
    lockwait wait;

private:
    struct spelling {
        std::string path;
        std::size_t folder;
    };
    int startfd;
    std::string startpath;  // where startfd could not be had: a start folder that cannot be read
    std::size_t current;  // the folder entered last; none: the start folder
    bool knowuser;
    uid_t euid;
    std::vector<savefolder> folders;
    std::vector<spelling> spellings;

    std::size_t folderat(const std::string &path);
    std::size_t open(const std::string &path);
    bool identify(savefolder &f);
    bool leave();

    savefolders(const savefolders &);
    savefolders &operator=(const savefolders &);
};

const std::size_t nofolder = std::size_t(-1);
