// Saving a file whole or not at all: the lookup of what stands at a path,
// the hidden file renamed over the old one (or the file written in place
// where the folder takes no new file), and the folder locks that keep two
// saves apart and follow the folders a save really writes into.
//
// Every check of a folder is made by path, right before the call that
// writes into it: the console's C library and kernel have no *at() calls
// that would let the writes go through the locked folder's descriptor.
#include "bindings/safefile.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
// closed and removed again however the save ends, but only while its
// folder is still the one at its path.
class tempfile : public descriptor {
public:
    std::string name;

    explicit tempfile(const savelock &held) : lock(held) {}
    ~tempfile() { remove(); }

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

    // Closed first: a FUSE file system keeps a file removed while open
    // under a hidden name of its own until it is closed. Whether the file
    // is gone; errno says why not.
    bool remove() {
        if (fd >= 0)
            closefile();
        if (name.empty())
            return true;
        if (!lock.stillentered(folderof(name))) {
            errno = ENOENT;
            name.clear();
            return false;
        }
        const bool removed = unlink(name.c_str()) == 0;
        name.clear();
        return removed;
    }

private:
    const savelock &lock;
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

// The file written where it stands (made there, where it is missing), as
// an open for writing does: its inode, owner, mode and links stay, but
// until the fsync is done it may hold only part of the new bytes. It is
// locked first, so that two saves writing it in place take turns, and it
// loses the set-user-ID, set-group-ID and sticky bits a replaced file
// would lose, before any new byte is in it.
savestatus::kind writeinplace(const savetarget &at, const std::string &bytes, savelock &lock) {
    const int create = at.kind == savetarget::missing ? O_CREAT : 0;
    descriptor out(open(at.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | create, 0666));
    if (out.fd < 0 || !lock.lockfile(out.fd))
        return savestatus::notcreated;
    if (at.kind == savetarget::regular && (at.mode & 07000) != 0)
        (void)fchmod(out.fd, at.mode & 0777);
    if (ftruncate(out.fd, 0) != 0)
        return savestatus::notwritten;
    return writesynced(out, bytes) ? savestatus::saved : savestatus::notwritten;
}

// Milliseconds since an arbitrary start on a clock that only goes forward,
// however the time of day is set: the kernel's tick count as times()
// gives it, which Linux 2.4 and glibc 2.3.5 have too (clock_gettime came
// into libc itself only with glibc 2.17, and Linux 2.4 has no monotonic
// clock of its own). An unsigned difference stays right when the count
// wraps. A count of n ticks may be as little as n - 1 ticks of time, so
// one is taken off: the time given has always passed. false when there is
// no reading.
bool clockms(unsigned long sinceticks, unsigned long &ms, unsigned long &nowticks) {
    struct tms spent;
    const clock_t now = times(&spent);
    const long persecond = sysconf(_SC_CLK_TCK);
    if (now == clock_t(-1) || persecond <= 0)
        return false;
    nowticks = static_cast<unsigned long>(now);
    const unsigned long counted = nowticks - sinceticks;
    // Far more than any wait takes (hours): the wait is over.
    if (counted > 1000000ul) {
        ms = 1000000ul;
        return true;
    }
    // In signed arithmetic: its division is the one the console's gcc
    // helpers and the armel check have in common.
    const long ticks = counted > 0 ? long(counted) - 1 : 0;
    ms = static_cast<unsigned long>(ticks * 1000 / persecond);
    return true;
}


// The names in an open folder, read through its descriptor: the
// console's C library has no fdopendir, and its getdirentries asks where
// the listing stands before and after each read, two calls more. The
// kernel's own records (Linux 2.4 has them too): an 8-byte inode, an
// 8-byte offset, a 2-byte length, a byte of type, then the name.
void listfolder(int fd, std::vector<std::string> &names) {
    const std::size_t lengthat = 16, nameat = 19;
    union {
        uint64_t align;
        char bytes[8192];
    } buffer;
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer.bytes, sizeof buffer.bytes);
        if (got <= 0)
            return;
        for (long at = 0; at + long(nameat) < got;) {
            unsigned short length;
            std::memcpy(&length, buffer.bytes + at + lengthat, sizeof length);
            if (length <= nameat || at + length > got)
                return;
            const char *name = buffer.bytes + at + nameat;
            names.push_back(std::string(name, strnlen(name, length - nameat)));
            at += length;
        }
    }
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

savestatus::kind savefile(const savetarget &at, const std::string &bytes, savelock &lock) {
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
    const std::string folder = folderof(at.path);
    if (!lock.mayenter(folder))
        return savestatus::notcreated;
    if (lock.enteredkeepsentries())
        return writeinplace(at, bytes, lock);

    // The hidden file is made with the bits the file will have, or fewer
    // (the umask may take some away, given again below): never readable
    // by anyone the replaced file kept out. A new file gets 0666 less the
    // umask from the open itself.
    const bool replacing = at.kind == savetarget::regular;
    const mode_t mode = replacing ? at.mode & 0777 : 0666;
    tempfile tmp(lock);
    if (!tmp.create(at.path, mode)) {
        const int why = errno;
        if (replacing && foldertakesnofile(why))
            return writeinplace(at, bytes, lock);
        return savestatus::notcreated;
    }
    if (replacing)
        keepattributes(tmp.fd, at, mode);

    if (!writesynced(tmp, bytes))
        return savestatus::notwritten;
    if (!lock.stillentered(folder)) {
        // Another folder stands there now: nothing goes into it, and the
        // hidden file stays in the one it was made in.
        tmp.name.clear();
        return savestatus::notwritten;
    }
    if (std::rename(tmp.name.c_str(), at.path.c_str()) != 0) {
        // An append-only folder takes the new file but lets no name in it
        // be replaced or removed: the file is written in place, and so is
        // every later file there. The hidden file stays, the one such file
        // this save leaves; the next save finds it and writes in place
        // from the start.
        if (errno == EPERM && !tmp.remove() && errno == EPERM) {
            lock.enteredkeepsall();
            return writeinplace(at, bytes, lock);
        }
        return savestatus::notwritten;
    }
    tmp.name.clear();
    return savestatus::saved;
}

const int savelock::lockwaitms;

savelock::savelock(const std::vector<savetarget> &saved)
    : waitedforanother(false), entered(std::size_t(-1)) {
    waiting.started = false;
    waiting.clocked = false;
    waiting.startticks = 0;
    waiting.lastms = 0;
    follow(saved);
}

savelock::~savelock() {
    // Closing a folder releases its lock.
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].fd >= 0)
            close(folders[j].fd);
}

namespace {

const std::size_t none = std::size_t(-1);

// The order every save locks folders in: by device, then inode.
bool earlier(const std::pair<std::pair<dev_t, ino_t>, std::size_t> &a,
             const std::pair<std::pair<dev_t, ino_t>, std::size_t> &b) {
    return a.first < b.first;
}

}  // namespace

void savelock::follow(const std::vector<savetarget> &saved) {
    // Each spelling of a folder among the targets is looked up once, and
    // each folder (by device and inode) opened once: the same open folder
    // is both locked and listed for leftovers.
    targets = saved;
    spellings.clear();
    for (std::size_t t = 0; t < targets.size(); ++t)
        if (targets[t].kind != savetarget::unreachable)
            meet(folderof(targets[t].path));
    // The same order for every save, so that two saves never each hold a
    // folder the other waits for.
    std::vector<std::pair<std::pair<dev_t, ino_t>, std::size_t> > order;
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].state == folder::unlocked)
            order.push_back(std::make_pair(std::make_pair(folders[j].dev, folders[j].ino), j));
    std::sort(order.begin(), order.end(), earlier);
    for (std::size_t k = 0; k < order.size(); ++k)
        lock(folders[order[k].second]);
}

std::size_t savelock::meet(const std::string &path) {
    for (std::size_t s = 0; s < spellings.size(); ++s)
        if (spellings[s].path == path)
            return spellings[s].folderindex;
    const std::size_t j = identify(path);
    spelling sp;
    sp.path = path;
    sp.folderindex = j;
    spellings.push_back(sp);
    return j;
}

std::size_t savelock::identify(const std::string &path) {
    // The folder opened, and known by what the open gave: the one locked is
    // then surely the one identified. One that cannot be opened is known by
    // what stands at the path.
    const int fd = open(openable(path), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fd >= 0 ? fstat(fd, &st) != 0 : stat(openable(path), &st) != 0) {
        if (fd >= 0)
            close(fd);
        return none;
    }
    const std::size_t known = find(st.st_dev, st.st_ino);
    if (known != none) {
        if (fd >= 0)
            close(fd);
        return known;
    }
    folder f;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.mode = st.st_mode;
    f.fd = fd;
    f.path = path;
    f.state = fd >= 0 ? folder::unlocked : folder::unlockable;
    f.keepsentries = false;
    folders.push_back(f);
    return folders.size() - 1;
}

std::size_t savelock::find(dev_t dev, ino_t ino) const {
    for (std::size_t j = 0; j < folders.size(); ++j)
        if (folders[j].dev == dev && folders[j].ino == ino)
            return j;
    return none;
}

savelock::flockresult savelock::flockwaiting(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return locked;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return nolocks;  // no locks on this file system
        if (!waitabit())
            return keptelsewhere;
    }
}

void savelock::lock(folder &f) {
    const flockresult got = flockwaiting(f.fd);
    f.state = got == locked ? folder::held : got == nolocks ? folder::unlockable : folder::heldelsewhere;
}

bool savelock::waitabit() {
    // One wait for every folder and file together, counted on the clock
    // from the first one found held: a save that meets several held ones,
    // or runs slowly, still gives up after lockwaitms.
    unsigned long ms = 0, now = 0;
    const bool read = clockms(waiting.startticks, ms, now);
    if (!waiting.started) {
        waiting.started = true;
        waiting.clocked = read;
        waiting.startticks = now;
        ms = 0;
    }
    // Without a reading (a failed times(), or the count at a value that
    // reads as one), the pause is counted as slept.
    const long waitedms = read && waiting.clocked ? long(ms) : waiting.lastms + lockpollms;
    waiting.lastms = waitedms;
    if (waitedms >= lockwaitms)
        return false;
    const long left = lockwaitms - waitedms;
    usleep(static_cast<useconds_t>((left < lockpollms ? left : lockpollms) * 1000));
    waitedforanother = true;
    return true;
}

const savelock::folder *savelock::folderoftarget(const savetarget &target) const {
    if (target.kind == savetarget::unreachable)
        return 0;
    const std::string path = folderof(target.path);
    for (std::size_t s = 0; s < spellings.size(); ++s)
        if (spellings[s].path == path)
            return spellings[s].folderindex == none ? 0 : &folders[spellings[s].folderindex];
    return 0;
}

bool savelock::waited() const { return waitedforanother; }

bool savelock::busy(const savetarget &target) const {
    const folder *f = folderoftarget(target);
    return f && f->state == folder::heldelsewhere;
}

bool savelock::mayenter(const std::string &path) {
    // Looked at again after locking a folder met only now: the path may
    // lead elsewhere once more by then.
    entered = none;
    for (int round = 0; round < 3; ++round) {
        struct stat st;
        if (stat(openable(path), &st) != 0)
            return false;
        std::size_t j = find(st.st_dev, st.st_ino);
        if (j != none) {
            if (folders[j].state == folder::heldelsewhere)
                return false;
            entered = j;
            return true;
        }
        j = identify(path);
        if (j != none && folders[j].state == folder::unlocked)
            lock(folders[j]);
    }
    return false;
}

bool savelock::stillentered(const std::string &path) const {
    struct stat st;
    return entered != none && stat(openable(path), &st) == 0 && st.st_dev == folders[entered].dev &&
           st.st_ino == folders[entered].ino;
}

bool savelock::enteredkeepsentries() const { return entered != none && folders[entered].keepsentries; }

void savelock::enteredkeepsall() {
    if (entered != none)
        folders[entered].keepsentries = true;
}

bool savelock::lockfile(int fd) { return flockwaiting(fd) != keptelsewhere; }

void savelock::removeleftovers() {
    for (std::size_t j = 0; j < folders.size(); ++j) {
        folder &f = folders[j];
        if (f.state != folder::held)
            continue;
        std::vector<std::string> names;
        for (std::size_t t = 0; t < targets.size(); ++t)
            if (folderoftarget(targets[t]) == &f)
                names.push_back(nameof(targets[t].path));
        if (names.empty())
            continue;
        // Listed through the locked descriptor, so the names are those of
        // the locked folder whatever its path leads to now. Nothing of it
        // has been read yet: what it lists is what stands there under the
        // lock.
        std::vector<std::string> entries;
        listfolder(f.fd, entries);
        for (std::size_t k = 0; k < entries.size(); ++k)
            for (std::size_t n = 0; n < names.size(); ++n)
                if (istempname(entries[k], names[n])) {
                    const std::string path = f.path + entries[k];
                    entered = j;
                    if (stillentered(f.path) && isleftover(path) && unlink(path.c_str()) != 0 &&
                        errno == EPERM && (f.mode & S_ISVTX) == 0)
                        f.keepsentries = true;  // append-only
                    break;
                }
        entered = none;
    }
}
