/*
 * Writes through one owned descriptor until every byte is taken or a call fails.
 */
#include "bindings/descriptor.h"

#include <unistd.h>

#include <cerrno>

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
        // Zero counts as failure too, since retrying it could loop forever.
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool descriptor::writeat(const char *bytes, std::size_t length, long long offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) &&
           writeall(std::string(bytes, length));
}

bool descriptor::closefile() {
    const int closed = close(fd);
    // Cleared even after a failed close, so the destructor cannot close a number since reused.
    fd = -1;
    return closed == 0;
}
