// A PNG file written out by hand: stored (uncompressed) deflate blocks, so
// no zlib. The scripted platform's odd pictures and the end-to-end runs'
// kept screens are made so.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pngfile {

inline std::string bigendian(uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((v >> shift) & 0xff);
    return s;
}

inline uint32_t crc32of(const std::string &bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return crc ^ 0xffffffffu;
}

inline std::string pngchunk(const std::string &type, const std::string &data) {
    return bigendian(uint32_t(data.size())) + type + data + bigendian(crc32of(type + data));
}

// A zlib stream of stored (uncompressed) deflate blocks.
inline std::string zlibstored(const std::string &data) {
    std::string z("\x78\x01", 2);
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(data.size() - at, 65535);
        const bool last = at + n == data.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xff);
        z += char(n >> 8);
        z += char(~n & 0xff);
        z += char((~n >> 8) & 0xff);
        z.append(data, at, n);
        at += n;
    } while (at < data.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return z + bigendian(b << 16 | a);
}

}  // namespace pngfile
