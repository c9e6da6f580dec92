#include "bindings/safefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The temporary file of one save. Whatever state the save stops in, the
// descriptor is closed and, unless it was renamed into place, the file is
// removed again.
struct tempfile {
    std::vector<char> name;
    int fd = -1;             // the descriptor while no stream owns it
    FILE *stream = nullptr;  // owns the descriptor once it exists
    bool ondisk = false;     // the name still has to be removed

    ~tempfile() {
        if (stream)
            std::fclose(stream);
        else if (fd >= 0)
            close(fd);
        if (ondisk)
            unlink(name.data());
    }
};

// "dir/name" -> "dir/.name.XXXXXX": hidden, and in the same folder so that
// the rename cannot cross file systems.
std::vector<char> tempname(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string name = dir + "." + base + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    return buf;
}

// The mode a file created with fopen "w" gets: 0666 less the umask.
mode_t newfilemode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

savestatus savefile(const char *path, const std::string &bytes) {
    tempfile tmp;
    tmp.name = tempname(path);
    tmp.fd = mkstemp(tmp.name.data());
    if (tmp.fd < 0)
        return savestatus::notcreated;
    tmp.ondisk = true;

    if (fchmod(tmp.fd, newfilemode()) != 0)
        return savestatus::notwritten;
    tmp.stream = fdopen(tmp.fd, "w");
    if (!tmp.stream)
        return savestatus::notwritten;
    tmp.fd = -1;
    if (std::fwrite(bytes.data(), 1, bytes.size(), tmp.stream) != bytes.size())
        return savestatus::notwritten;
    if (std::fflush(tmp.stream) != 0 || fsync(fileno(tmp.stream)) != 0)
        return savestatus::notwritten;
    // fclose gives up the stream even when it reports a failure.
    const int closed = std::fclose(tmp.stream);
    tmp.stream = nullptr;
    if (closed != 0)
        return savestatus::notwritten;
    if (std::rename(tmp.name.data(), path) != 0)
        return savestatus::notwritten;
    tmp.ondisk = false;
    return savestatus::saved;
}
