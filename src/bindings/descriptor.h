// An open file descriptor, closed on every way out.
#pragma once

#include <string>

class descriptor {
public:
    int fd;  // -1: none

    explicit descriptor(int opened = -1) : fd(opened) {}
    ~descriptor();

    // Writes all of bytes from where the file stands, going on after a
    // short write or a signal.
    bool writeall(const std::string &bytes);
    // The same for length bytes at offset, from where the file then stands.
    bool writeat(const char *bytes, std::size_t length, long long offset);
    // Closes the file now, and whether the close reported no error; the
    // descriptor is gone afterwards either way.
    bool closefile();

private:
    descriptor(const descriptor &);
    descriptor &operator=(const descriptor &);
};
