// Reading and writing one raw pixel of a surface in its own format, in the
// host's byte order as SDL lays pixels out, so that the same test holds on a
// little-endian and a big-endian machine. The caller keeps (x, y) inside the
// surface and has it locked where that is needed.
#pragma once

#include <SDL.h>

#include <cstring>

namespace harness {

inline Uint8 *pixeladdress(SDL_Surface *s, int x, int y) {
    return static_cast<Uint8 *>(s->pixels) + long(y) * s->pitch + long(x) * s->format->BytesPerPixel;
}

inline Uint32 rawpixel(SDL_Surface *s, int x, int y) {
    const Uint8 *p = pixeladdress(s, x, y);
    switch (s->format->BytesPerPixel) {
    case 1:
        return *p;
    case 2: {
        Uint16 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        return Uint32(p[0]) << 16 | Uint32(p[1]) << 8 | p[2];
#else
        return p[0] | Uint32(p[1]) << 8 | Uint32(p[2]) << 16;
#endif
    case 4: {
        Uint32 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    }
    return 0;
}

inline void putrawpixel(SDL_Surface *s, int x, int y, Uint32 v) {
    Uint8 *p = pixeladdress(s, x, y);
    switch (s->format->BytesPerPixel) {
    case 1:
        *p = Uint8(v);
        break;
    case 2: {
        const Uint16 u = Uint16(v);
        std::memcpy(p, &u, sizeof u);
        break;
    }
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        p[0] = Uint8(v >> 16);
        p[1] = Uint8(v >> 8);
        p[2] = Uint8(v);
#else
        p[0] = Uint8(v);
        p[1] = Uint8(v >> 8);
        p[2] = Uint8(v >> 16);
#endif
        break;
    case 4:
        std::memcpy(p, &v, sizeof v);
        break;
    }
}

}  // namespace harness
