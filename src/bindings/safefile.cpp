#include "bindings/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

namespace {

// As many symlinks as the kernel follows before it gives up with ELOOP.
const int maxlinks = 40;

// The temporary name of "dir/name" is "dir/.name." and this many characters
// of suffixchars: hidden, and in the same folder so that the rename cannot
// cross file systems.
const std::size_t suffixlength = 6;
const char suffixchars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int createattempts = 100;

// "dir/name" -> "dir/" and "name"; "name" -> "" and "name".
std::string folderof(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
std::string nameof(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string tempprefix(const std::string &name) { return "." + name + "."; }

// The names need not be unpredictable, only unlikely to meet another
// process's: the create is exclusive, and a name already taken is simply
// tried again. So a small generator seeded once from the time and the
// process number does.
uint32_t nextrandom() {
    static uint32_t state = 0;
    if (state == 0) {
        struct timeval now;
        gettimeofday(&now, 0);
        state = uint32_t(now.tv_sec) * 1000003u ^ uint32_t(now.tv_usec) ^
                uint32_t(getpid()) << 16;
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

// What an open for writing of a path would end at.
struct endpoint {
    enum { missing, regular, other, unreachable } kind;
    std::string path;  // after every symlink
    mode_t mode;       // of a regular file
};

endpoint follow(const char *path) {
    endpoint e;
    e.kind = endpoint::unreachable;
    e.path = path;
    e.mode = 0;
    for (int links = 0; links <= maxlinks; ++links) {
        struct stat st;
        if (lstat(e.path.c_str(), &st) != 0) {
            // Nothing there yet: an open with O_CREAT makes the file, also at
            // the end of a dangling symlink. A trailing '/' names a folder.
            const bool creatable = errno == ENOENT && !e.path.empty() && e.path[e.path.size() - 1] != '/';
            e.kind = creatable ? endpoint::missing : endpoint::unreachable;
            return e;
        }
        if (!S_ISLNK(st.st_mode)) {
            e.kind = S_ISREG(st.st_mode) ? endpoint::regular : endpoint::other;
            e.mode = st.st_mode;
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

// The temporary file of one save. Whatever state the save stops in, the
// descriptor is closed and, unless it was renamed into place, the file is
// removed again.
class tempfile {
public:
    std::string name;
    int fd;

    tempfile() : fd(-1) {}
    ~tempfile() {
        if (fd >= 0)
            close(fd);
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

    bool writeall(const std::string &bytes) {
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

    bool closefile() {
        // The descriptor is gone after close, whatever it reports.
        const int closed = close(fd);
        fd = -1;
        return closed == 0;
    }

private:
    tempfile(const tempfile &);
    tempfile &operator=(const tempfile &);
};

}  // namespace

savestatus::kind savefile(const char *path, const std::string &bytes, std::string *target) {
    const endpoint at = follow(path);
    if (target)
        *target = at.kind == endpoint::unreachable ? "" : at.path;
    switch (at.kind) {
    case endpoint::unreachable:
    case endpoint::other:
        return savestatus::notcreated;
    case endpoint::regular:
        // With the effective ids, as the open would check (the program is
        // never set-user-ID, so these are also the real ones).
        if (euidaccess(at.path.c_str(), W_OK) != 0)
            return savestatus::notcreated;
        break;
    case endpoint::missing:
        break;
    }

    // A new file gets 0666 less the umask from the open itself. A replaced
    // file's bits are set again after the open, which the umask may have
    // narrowed; a file system that cannot hold them refuses, which is fine.
    const bool replacing = at.kind == endpoint::regular;
    const mode_t mode = replacing ? at.mode & 0777 : 0666;
    tempfile tmp;
    if (!tmp.create(at.path, mode))
        return savestatus::notcreated;
    if (replacing)
        (void)fchmod(tmp.fd, mode);

    if (!tmp.writeall(bytes))
        return savestatus::notwritten;
    if (fsync(tmp.fd) != 0 && !nosuchoperation(errno))
        return savestatus::notwritten;
    if (!tmp.closefile())
        return savestatus::notwritten;
    if (std::rename(tmp.name.c_str(), at.path.c_str()) != 0)
        return savestatus::notwritten;
    tmp.name.clear();
    return savestatus::saved;
}

void removeleftovers(const std::vector<std::string> &targets) {
    std::set<std::string> done;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string &t = targets[i];
        const std::string folder = folderof(t);
        if (t.empty() || !done.insert(folder).second)
            continue;
        DIR *d = opendir(folder.empty() ? "." : folder.c_str());
        if (!d)
            continue;
        while (const dirent *e = readdir(d))
            for (std::size_t j = 0; j < targets.size(); ++j) {
                const std::string &other = targets[j];
                if (!other.empty() && folderof(other) == folder && istempname(e->d_name, nameof(other))) {
                    (void)unlink((folder + e->d_name).c_str());
                    break;
                }
            }
        closedir(d);
    }
}
