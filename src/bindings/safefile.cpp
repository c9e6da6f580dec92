#include "bindings/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace {

// As many symlinks as the kernel follows before it gives up with ELOOP.
const int maxlinks = 40;

// The temporary name of "dir/name" is "dir/.name.zarizezoz-" and this many
// characters of suffixchars: hidden, in the same folder so that the rename
// cannot cross file systems, and marked with the program's name so that no
// other program's temporary files (mkstemp's ".name.XXXXXX", rsync's) and
// none of the player's own look like ours.
const char tempmark[] = "zarizezoz-";
const std::size_t suffixlength = 6;
const char suffixchars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int createattempts = 100;

// How often a lock another save holds is tried again.
const int lockpollms = 10;

// "dir/name" -> "dir/" and "name"; "name" -> "" and "name".
std::string folderof(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
std::string nameof(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// What opens the folder folderof gave.
const char *openable(const std::string &folder) { return folder.empty() ? "." : folder.c_str(); }

std::string tempprefix(const std::string &name) { return "." + name + "." + tempmark; }

// The names need not be unpredictable, only unlikely to meet another
// process's: the create is exclusive, and a name already taken is simply
// tried again. So a small generator seeded once from the time and from
// where the stack lies (which differs between processes where addresses
// are randomised) does, without a system call of its own.
uint32_t nextrandom() {
    static uint32_t state = 0;
    if (state == 0) {
        struct timeval now;
        gettimeofday(&now, 0);
        state = uint32_t(now.tv_sec) * 1000003u ^ uint32_t(now.tv_usec) ^
                uint32_t(reinterpret_cast<uintptr_t>(&now) >> 4) << 12;
        if (state == 0)
            state = 1;
    }
    // xorshift32: every non-zero state has a non-zero successor.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::string randomsuffix() {
    const std::size_t choices = sizeof suffixchars - 1;
    std::string suffix(suffixlength, ' ');
    for (std::size_t i = 0; i < suffixlength; ++i)
        suffix[i] = suffixchars[nextrandom() % choices];
    return suffix;
}

bool istempname(const std::string &entry, const std::string &name) {
    const std::string prefix = tempprefix(name);
    if (entry.size() != prefix.size() + suffixlength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return entry.find_first_not_of(suffixchars, prefix.size()) == std::string::npos;
}

// A file a save of ours left: a regular file with no other name. A link, a
// folder or a file with a second name under our mark is someone else's.
bool isleftover(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

savetarget lookup(const char *path) {
    savetarget e;
    e.kind = savetarget::unreachable;
    e.path = path;
    e.mode = 0;
    e.uid = 0;
    e.gid = 0;
    for (int links = 0; links <= maxlinks; ++links) {
        struct stat st;
        if (lstat(e.path.c_str(), &st) != 0) {
            // Nothing there yet: an open with O_CREAT makes the file, also at
            // the end of a dangling symlink. A trailing '/' names a folder.
            const bool creatable = errno == ENOENT && !e.path.empty() && e.path[e.path.size() - 1] != '/';
            e.kind = creatable ? savetarget::missing : savetarget::unreachable;
            return e;
        }
        if (!S_ISLNK(st.st_mode)) {
            e.kind = S_ISREG(st.st_mode) ? savetarget::regular : savetarget::other;
            e.mode = st.st_mode;
            e.uid = st.st_uid;
            e.gid = st.st_gid;
            return e;
        }
        // Some file systems report no size for a link; PATH_MAX covers them.
        std::string target(st.st_size > 0 ? std::size_t(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = readlink(e.path.c_str(), &target[0], target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return e;  // changed under us, or too long
        target.resize(n);
        // A relative target is relative to the folder the link is in.
        e.path = target[0] == '/' ? target : folderof(e.path) + target;
    }
    return e;  // a loop
}

bool nosuchoperation(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Why creating a new file in a folder failed, when the folder itself is the
// reason: no right to create there, no room for another entry or inode, a
// name too long for it. A file already there may still be written.
bool foldertakesnofile(int error) {
    return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT ||
           error == ENAMETOOLONG;
}

// Writes all of bytes, makes sure they reach the storage, and closes the
// file. A file system without fsync has nothing more to flush.
bool writesynced(descriptor &out, const std::string &bytes) {
    if (!out.writeall(bytes))
        return false;
    if (fsync(out.fd) != 0 && !nosuchoperation(errno))
        return false;
    return out.closefile();
}

// The temporary file of one save: unless it was renamed into place, it is
// closed and removed again however the save ends.
class tempfile : public descriptor {
public:
    std::string name;

    ~tempfile() {
        // Closed first: a FUSE file system keeps a file removed while open
        // under a hidden name of its own until it is closed.
        if (fd >= 0)
            closefile();
        if (!name.empty())
            unlink(name.c_str());
    }

    bool create(const std::string &target, mode_t mode) {
        const std::string prefix = folderof(target) + tempprefix(nameof(target));
        for (int attempt = 0; attempt < createattempts; ++attempt) {
            const std::string candidate = prefix + randomsuffix();
            fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
            if (fd >= 0) {
                name = candidate;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
};

// A replaced file's owner and group, as far as the process may give them:
// root any, the owner of a file any group it is in (so where the owner is
// refused, the group alone may still be given). A refusal (another user's
// file, a file system without owners) fails nothing.
void keepowner(int fd, const savetarget &old) {
    if (fchown(fd, old.uid, old.gid) != 0 && errno == EPERM)
        (void)fchown(fd, static_cast<uid_t>(-1), old.gid);
}

// The replaced file's owner, group and permission bits on the new file,
// each changed only where the create did not already give it: the new file
// is the process's own, in the group the folder gives, with the bits the
// umask left. A file system that cannot hold them refuses, which is fine.
// A change of owner clears only set-user-ID and set-group-ID bits, which
// mode never has, so the bits seen before it still hold after it.
void keepattributes(int fd, const savetarget &old, mode_t mode) {
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (!known || st.st_uid != old.uid || st.st_gid != old.gid)
        keepowner(fd, old);
    if (!known || (st.st_mode & 07777) != mode)
        (void)fchmod(fd, mode);
}

// The file truncated and written where it stands, as an open for writing
// does: its inode, owner, mode and links stay, but until the fsync is done
// it may hold only part of the new bytes.
savestatus::kind writeinplace(const std::string &path, const std::string &bytes) {
    descriptor out(open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK));
    if (out.fd < 0)
        return savestatus::notcreated;
    return writesynced(out, bytes) ? savestatus::saved : savestatus::notwritten;
}

}  // namespace

descriptor::~descriptor() {
    if (fd >= 0)
        close(fd);
}

bool descriptor::writeall(const std::string &bytes) {
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool descriptor::closefile() {
    const int closed = close(fd);
    fd = -1;
    return closed == 0;
}

savetarget findtarget(const char *path) {
    savetarget at = lookup(path);
    if (at.kind == savetarget::unreachable)
        at.path.clear();
    return at;
}

savestatus::kind savefile(const savetarget &at, const std::string &bytes) {
    switch (at.kind) {
    case savetarget::unreachable:
    case savetarget::other:
        return savestatus::notcreated;
    case savetarget::regular:
        // Whether the open would be let write the file. access asks with
        // the real ids and the open with the effective ones; the program is
        // never installed set-user-ID or set-group-ID, so they are the same
        // ids (were it installed so, this would refuse what the user who
        // ran it may not write, the safe side).
        if (access(at.path.c_str(), W_OK) != 0)
            return savestatus::notcreated;
        break;
    case savetarget::missing:
        break;
    }

    // A new file gets 0666 less the umask from the open itself; a replaced
    // file's bits are given again where the umask narrowed them.
    const bool replacing = at.kind == savetarget::regular;
    const mode_t mode = replacing ? at.mode & 0777 : 0666;
    tempfile tmp;
    if (!tmp.create(at.path, mode)) {
        const int why = errno;
        if (replacing && foldertakesnofile(why))
            return writeinplace(at.path, bytes);
        return savestatus::notcreated;
    }
    if (replacing)
        keepattributes(tmp.fd, at, mode);

    if (!writesynced(tmp, bytes))
        return savestatus::notwritten;
    if (std::rename(tmp.name.c_str(), at.path.c_str()) != 0)
        return savestatus::notwritten;
    tmp.name.clear();
    return savestatus::saved;
}

const int savelock::lockwaitms;

savelock::savelock(const std::vector<savetarget> &saved)
    : targets(saved), waitedforanother(false) {
    openfolders();
    lockinorder(lockorder());
}

savelock::~savelock() {
    // Closing a folder releases its lock.
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].dir)
            closedir(folders[j].dir);
}

void savelock::openfolders() {
    // One entry per spelling of a folder, each folder opened once: the same
    // open folder is both locked and read for leftovers.
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (targets[t].kind == savetarget::unreachable || lockof(targets[t]))
            continue;
        folder f;
        f.path = folderof(targets[t].path);
        f.lockentry = folders.size();
        f.dir = opendir(openable(f.path));
        f.dev = 0;
        f.ino = 0;
        f.state = folder::unlocked;
        folders.push_back(f);
    }
    // Two spellings of one folder ("dir/" and a link's "/abs/dir/") share
    // the lock of the first: a second flock of the folder from this process,
    // through another open of it, would wait for the first. The device and
    // inode tell them apart, and order the locks; with a single folder
    // there is nothing to tell apart or order.
    if (folders.size() < 2)
        return;
    for (std::size_t j = 0; j < folders.size(); ++j) {
        folder &f = folders[j];
        struct stat st;
        if (!f.dir)
            continue;
        if (fstat(dirfd(f.dir), &st) != 0) {
            closedir(f.dir);
            f.dir = 0;
            continue;
        }
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        for (std::size_t i = 0; i < j; ++i)
            if (folders[i].dir && folders[i].dev == f.dev && folders[i].ino == f.ino) {
                f.lockentry = i;
                closedir(f.dir);
                f.dir = 0;
                break;
            }
    }
}

std::vector<std::size_t> savelock::lockorder() const {
    // By device and inode, the same for every save, so that two saves never
    // each hold a folder the other waits for. A save has three folders at
    // most: each open one goes into place in turn.
    std::vector<std::size_t> order;
    for (std::size_t j = 0; j < folders.size(); ++j) {
        if (!folders[j].dir)
            continue;
        const folder &f = folders[j];
        std::size_t k = order.size();
        order.push_back(j);
        for (; k > 0; --k) {
            const folder &before = folders[order[k - 1]];
            if (before.dev < f.dev || (before.dev == f.dev && before.ino < f.ino))
                break;
            order[k] = order[k - 1];
        }
        order[k] = j;
    }
    return order;
}

void savelock::lockinorder(const std::vector<std::size_t> &order) {
    // One wait for all the folders together: a save that meets several held
    // folders gives up after lockwaitms, not after that for each.
    int waitedms = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        folder &f = folders[order[k]];
        for (;;) {
            if (flock(dirfd(f.dir), LOCK_EX | LOCK_NB) == 0) {
                f.state = folder::held;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                break;  // no locks on this file system: unlocked
            if (waitedms >= lockwaitms) {
                f.state = folder::heldelsewhere;
                break;
            }
            usleep(lockpollms * 1000);
            waitedms += lockpollms;
            waitedforanother = true;
        }
    }
}

const savelock::folder *savelock::lockof(const savetarget &target) const {
    if (target.kind == savetarget::unreachable)
        return 0;
    const std::string path = folderof(target.path);
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].path == path)
            return &folders[folders[j].lockentry];
    return 0;
}

bool savelock::waited() const { return waitedforanother; }

bool savelock::busy(const savetarget &target) const {
    const folder *f = lockof(target);
    return f && f->state == folder::heldelsewhere;
}

void savelock::removeleftovers() {
    for (std::size_t j = 0; j < folders.size(); ++j) {
        const folder &f = folders[j];
        if (f.lockentry != j || f.state != folder::held)
            continue;
        std::vector<std::string> names;
        for (std::size_t t = 0; t < targets.size(); ++t)
            if (lockof(targets[t]) == &f)
                names.push_back(nameof(targets[t].path));
        // The folder was opened before it was locked, but nothing of it has
        // been read yet: what it lists now is what stands there under the
        // lock.
        while (const dirent *e = readdir(f.dir))
            for (std::size_t n = 0; n < names.size(); ++n)
                if (istempname(e->d_name, names[n])) {
                    const std::string path = f.path + e->d_name;
                    if (isleftover(path))
                        (void)unlink(path.c_str());
                    break;
                }
    }
}
