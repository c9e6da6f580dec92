#include "bindings/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "bindings/descriptor.h"
#include "bindings/hiddenfile.h"

namespace {

bool nosuchoperation(int error) { return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP; }

// Why creating a new file in a folder failed, when the folder itself is the
// reason: no right to create there, no room for another entry or inode, a
// name too long for it. A file already there may still be written.
bool foldertakesnofile(int error) {
    return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT ||
           error == ENAMETOOLONG;
}

// Makes sure what was written reaches the storage, and closes the file. A
// file system without fsync has nothing more to flush.
bool synced(descriptor &out) {
    if (fsync(out.fd) != 0 && !nosuchoperation(errno))
        return false;
    return out.closefile();
}

// Whether an open for writing would be let write the file. From its mode,
// where that decides: root may, and so may an owner the mode lets;
// otherwise the kernel is asked (access asks with the real ids and the open
// with the effective ones; the program is never installed set-user-ID, so
// they are the same).
bool maywrite(savefolders &held, const savetarget &at) {
    const uid_t user = held.user();
    if (user == 0)
        return true;
    if (at.uid == user)
        return (at.mode & S_IWUSR) != 0;
    return access(at.name.c_str(), W_OK) == 0;
}

// A replaced file's owner and group, as far as the process may give them:
// root any, the owner of a file any group it is in (so where the owner is
// refused, the group alone may still be given). A refusal (another user's
// file, a file system without owners) fails nothing.
void keepowner(int fd, const savetarget &old) {
    if (fchown(fd, old.uid, old.gid) != 0 && errno == EPERM)
        (void)fchown(fd, static_cast<uid_t>(-1), old.gid);
}

// The replaced file's owner, group and permission bits on the new file,
// each changed only where the create did not already give it. A change of
// owner clears only set-user-ID and set-group-ID bits, which mode never
// has, so the bits seen before it still hold after it.
void keepattributes(int fd, const savetarget &old, mode_t mode) {
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (!known || st.st_uid != old.uid || st.st_gid != old.gid)
        keepowner(fd, old);
    if (!known || (st.st_mode & 07777) != mode)
        (void)fchmod(fd, mode);
}

// The file grows to its new length first, written past its old end, so
// that a full card fails the save before any old byte is lost; only then is
// its old part overwritten and the rest cut away. Where growing fails it is
// cut back to its old length, its old bytes untouched.
bool overwrite(descriptor &out, const std::string &bytes, off_t oldsize) {
    const std::size_t size = bytes.size(), old = static_cast<std::size_t>(oldsize);
    if (size > old && !out.writeat(bytes.data() + old, size - old, old)) {
        // A file system that lets a write begin only inside a file (the
        // FUSE FAT driver of the tests) refuses one at its end: there the
        // whole contents go from the start.
        if (errno == EPERM)
            return out.writeat(bytes.data(), size, 0) && synced(out);
        (void)ftruncate(out.fd, oldsize);
        return false;
    }
    const std::size_t head = size < old ? size : old;
    if (head > 0 && !out.writeat(bytes.data(), head, 0))
        return false;
    if (size < old && ftruncate(out.fd, static_cast<off_t>(size)) != 0)
        return false;
    return synced(out);
}

// The file written where it stands (made there, where it is missing), as an
// open for writing does: its inode, owner, mode and links stay. It is opened
// without following a link and must be the file looked up; it is locked, so
// that two saves writing it in place take turns, and loses the
// set-user-ID, set-group-ID and sticky bits a replaced file would lose,
// before any new byte is in it.
savestatus::kind writeinplace(savefolders &held, const savetarget &at, const std::string &bytes) {
    const bool missing = at.kind == savetarget::missing;
    const int create = missing ? O_CREAT | O_EXCL : 0;
    descriptor out(open(at.name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | create, 0666));
    struct stat st;
    if (out.fd < 0 || fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return savestatus::notcreated;
    if (!missing && (st.st_dev != at.dev || st.st_ino != at.ino))
        return savestatus::notcreated;
    if (lockwaiting(out.fd, held.wait) == lockresult::keptelsewhere)
        return savestatus::notcreated;
    if ((st.st_mode & 07000) != 0)
        (void)fchmod(out.fd, st.st_mode & 0777);
    return overwrite(out, bytes, st.st_size) ? savestatus::saved : savestatus::notwritten;
}

}  // namespace

savestatus::kind savefile(savefolders &held, const savetarget &at, const std::string &bytes) {
    if (at.kind == savetarget::unreachable || at.kind == savetarget::other || !held.enter(at.folder))
        return savestatus::notcreated;
    savefolder &folder = held[at.folder];
    const bool replacing = at.kind == savetarget::regular;
    if (replacing && !maywrite(held, at))
        return savestatus::notcreated;
    if (folder.keepsentries)
        return writeinplace(held, at, bytes);

    // The hidden file is made with the bits the file will have, or fewer
    // (the umask may take some away, given again below): never readable by
    // anyone the replaced file kept out. A new file gets 0666 less the umask
    // from the open itself.
    const mode_t mode = replacing ? at.mode & 0777 : 0666;
    hiddenfile hidden;
    if (!hidden.create(at.name, mode)) {
        if (replacing && foldertakesnofile(errno))
            return writeinplace(held, at, bytes);
        return savestatus::notcreated;
    }
    if (replacing)
        keepattributes(hidden.fd, at, mode);
    if (!hidden.writeall(bytes) || !synced(hidden))
        return savestatus::notwritten;
    if (std::rename(hidden.name.c_str(), at.name.c_str()) != 0) {
        if (errno != EPERM)
            return savestatus::notwritten;
        // An append-only folder takes the new file but lets no name in it be
        // replaced or removed: the file is written in place, and so is every
        // later file there. The hidden file stays, the one such file a save
        // leaves; the next save finds it and writes in place from the start.
        if (!hidden.remove() && errno == EPERM) {
            folder.keepsentries = true;
            return writeinplace(held, at, bytes);
        }
        return savestatus::notwritten;
    }
    hidden.name.clear();
    return savestatus::saved;
}
