#include "bindings/savefolders.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// As many symlinks as the kernel follows before it gives up with ELOOP.
const int maxlinks = 40;

const char *openable(const std::string &folder) { return folder.empty() ? "." : folder.c_str(); }

bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every name in an open folder, read through its descriptor: the console's
// C library has no fdopendir, and its getdirentries asks where the listing
// stands before and after each read, two calls more. The kernel's own
// records (Linux 2.4 has them too): an 8-byte inode, an 8-byte offset, a
// 2-byte length, a byte of type, then the name. false when the listing
// stopped short.
bool listfolder(int fd, std::vector<std::string> &names) {
    const std::size_t lengthat = 16, nameat = 19;
    union {
        uint64_t align;
        char bytes[8192];
    } buffer;
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer.bytes, sizeof buffer.bytes);
        if (got <= 0)
            return got == 0;
        for (long at = 0; at + long(nameat) < got;) {
            unsigned short length;
            std::memcpy(&length, buffer.bytes + at + lengthat, sizeof length);
            if (length <= nameat || at + length > got)
                return false;
            const char *name = buffer.bytes + at + nameat;
            names.push_back(std::string(name, strnlen(name, length - nameat)));
            at += length;
        }
    }
}

// The order every save locks folders in: by device, then inode.
struct lockedbefore {
    const std::vector<savefolder> *folders;
    bool operator()(std::size_t a, std::size_t b) const {
        const savefolder &x = (*folders)[a], &y = (*folders)[b];
        return x.dev != y.dev ? x.dev < y.dev : x.ino < y.ino;
    }
};

}  // namespace

savefolders::savefolders()
    : wait(nowait()),
      startfd(::open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY)),
      current(nofolder),
      knowuser(false),
      euid(0) {
    // A start folder the process may enter but not read cannot be opened:
    // the save comes back to it by its path then, which nothing of the save
    // itself depends on.
    if (startfd < 0) {
        std::vector<char> buffer(4096);
        if (getcwd(&buffer[0], buffer.size()))
            startpath = &buffer[0];
    }
}

savefolders::~savefolders() {
    leave();
    if (startfd >= 0)
        close(startfd);
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].fd >= 0)
            close(folders[j].fd);
}

uid_t savefolders::user() {
    if (!knowuser) {
        euid = geteuid();
        knowuser = true;
    }
    return euid;
}

bool savefolders::leave() {
    if (current == nofolder)
        return true;
    if (startfd >= 0 ? fchdir(startfd) != 0 : chdir(startpath.c_str()) != 0)
        return false;
    current = nofolder;
    return true;
}

bool savefolders::enter(std::size_t j) {
    if (current == j)
        return true;
    savefolder &f = folders[j];
    if (f.fd >= 0) {
        if (fchdir(f.fd) != 0)
            return false;
        current = j;
        return true;
    }
    // A folder that cannot be opened is entered by its path, and kept only
    // where that path still leads to the folder first found there.
    if (!leave() || chdir(openable(f.path)) != 0)
        return false;
    current = j;
    struct stat st;
    if (stat(".", &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino)
        return true;
    leave();
    return false;
}

bool savefolders::identify(savefolder &f) {
    struct stat st;
    if (f.identified)
        return true;
    if (f.fd < 0 || fstat(f.fd, &st) != 0)
        return false;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.identified = true;
    return true;
}

std::size_t savefolders::folderat(const std::string &path) {
    for (std::size_t s = 0; s < spellings.size(); ++s)
        if (spellings[s].path == path)
            return spellings[s].folder;
    const std::size_t j = open(path);
    if (j != nofolder) {
        spelling sp;
        sp.path = path;
        sp.folder = j;
        spellings.push_back(sp);
    }
    return j;
}

std::size_t savefolders::open(const std::string &path) {
    // Folder paths are spelt from the start folder.
    if (!leave())
        return nofolder;
    savefolder f;
    f.path = path;
    f.fd = ::open(openable(path), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY);
    f.identified = false;
    f.lock = f.fd >= 0 ? savefolder::unlocked : savefolder::unlockable;
    f.keepsentries = false;
    f.listed = false;
    if (f.fd >= 0) {
        f.listed = listfolder(f.fd, f.names);
    } else {
        // One the save may enter and write but not read (no listing, no
        // lock): known by what stands at the path.
        struct stat st;
        if (stat(openable(path), &st) != 0 || !S_ISDIR(st.st_mode))
            return nofolder;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.identified = true;
    }
    // A folder is known by its device and inode, never by how a path spells
    // it: only a second folder needs them.
    if (!folders.empty()) {
        identify(f);
        for (std::size_t j = 0; j < folders.size(); ++j) {
            savefolder &known = folders[j];
            if (!identify(known) || !f.identified || known.dev != f.dev || known.ino != f.ino)
                continue;
            if (!known.listed) {
                known.names.swap(f.names);
                known.listed = f.listed;
            }
            if (f.fd >= 0)
                close(f.fd);
            return j;
        }
    }
    folders.push_back(f);
    return folders.size() - 1;
}

savetarget savefolders::find(const char *path) {
    savetarget t;
    t.kind = savetarget::unreachable;
    t.folder = nofolder;
    t.dev = 0;
    t.ino = 0;
    t.mode = 0;
    t.uid = 0;
    t.gid = 0;
    std::string at = path;
    for (int links = 0; links <= maxlinks; ++links) {
        const std::string::size_type slash = at.rfind('/');
        const std::string folderpath = slash == std::string::npos ? "" : at.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
        // A trailing '/' names a folder.
        const std::size_t j = name.empty() ? nofolder : folderat(folderpath);
        if (j == nofolder)
            return t;
        // A listing that holds every entry says that a name is missing
        // without a look of its own.
        if (folders[j].listed && !contains(folders[j].names, name)) {
            t.kind = savetarget::missing;
        } else {
            struct stat st;
            if (!enter(j))
                return t;
            if (lstat(name.c_str(), &st) != 0) {
                if (errno != ENOENT)
                    return t;
                t.kind = savetarget::missing;
            } else if (S_ISLNK(st.st_mode)) {
                // Some file systems report no size for a link; PATH_MAX
                // covers them.
                std::string target(st.st_size > 0 ? std::size_t(st.st_size) + 1 : 4096, '\0');
                const ssize_t n = readlink(name.c_str(), &target[0], target.size());
                if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
                    return t;  // changed meanwhile, or too long
                target.resize(n);
                // A relative target is relative to the folder the link is in.
                at = target[0] == '/' ? target : folderpath + target;
                continue;
            } else {
                t.kind = S_ISREG(st.st_mode) ? savetarget::regular : savetarget::other;
                t.dev = st.st_dev;
                t.ino = st.st_ino;
                t.mode = st.st_mode;
                t.uid = st.st_uid;
                t.gid = st.st_gid;
            }
        }
        t.folder = j;
        t.name = name;
        return t;
    }
    return t;  // a loop
}

void savefolders::lockall() {
    std::vector<std::size_t> order;
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].lock == savefolder::unlocked)
            order.push_back(j);
    // With more than one folder, every one was identified as it was met.
    const lockedbefore before = {&folders};
    if (order.size() > 1)
        std::sort(order.begin(), order.end(), before);
    for (std::size_t k = 0; k < order.size(); ++k) {
        savefolder &f = folders[order[k]];
        const lockresult::kind got = lockwaiting(f.fd, wait);
        f.lock = got == lockresult::locked    ? savefolder::held
                 : got == lockresult::nolocks ? savefolder::unlockable
                                              : savefolder::heldelsewhere;
    }
}

void savefolders::forget() {
    for (std::size_t j = 0; j < folders.size(); ++j) {
        identify(folders[j]);
        folders[j].listed = false;
        folders[j].names.clear();
    }
    spellings.clear();
}
