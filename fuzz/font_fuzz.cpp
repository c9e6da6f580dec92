// Any small font picture and any text through the font module: the picture
// (0 to 400 wide, 0 to 20 high, 8, 16, 24 or 32 bits per pixel, any masks,
// marker runs anywhere) is built in memory around a buffer of exactly its
// size, the text is drawn left-aligned and centred on a target whose buffer
// is fenced by guard bytes, and measured. Checks that
//   - the marker runs and the colour key are those of the picture's own
//     pixels, read here independently in SDL's byte order;
//   - the width of a text is the sum of the widths of its parts;
//   - drawing touches only the target's rows the glyphs stand on, and never
//     a byte outside the target's pixels;
//   - the centred write is the plain write at half the target's width less
//     half the text's.
// Any masks go through building and measuring; drawing is checked only for
// masks SDL 1.2's blitter can take (each one contiguous, at most 8 bits,
// inside the pixel, none overlapping another): with others SDL itself reads
// past its own tables.
//
// Input, read from the front (missing bytes read as 0):
//   1 byte    picture depth (bits 0-1: 8, 16, 24, 32 bits), row padding
//             (bits 2-3, bytes), and how the masks are given (bit 4)
//   2 bytes   picture width (little-endian, modulo 401), 1 byte height (modulo 21)
//   16 bytes  red, green, blue, alpha masks (unused at 8 bits): with bit 4
//             clear each is 4 bytes little-endian, any value; with bit 4 set
//             each is a field of (byte 1 modulo 9) bits from bit (byte 0
//             modulo 32), bytes 2 and 3 unused
//   1 byte    palette entries to set (modulo 17), then 4 bytes each: index, r, g, b
//   1 byte    marker runs to paint (modulo 33), then 4 bytes each: column
//             (little-endian), row (modulo height), length
//   1 byte    target depth (bits 0-1) and padding (bits 2-3); 2 bytes target
//             width (modulo 401); 1 byte target height (modulo 41)
//   4 + 4 bytes  pen column and row (little-endian, signed, any value)
//   1 byte    length of the pixel pattern, then that many bytes, repeated
//             over the whole picture (all zero when empty)
//   the rest  the text, up to the first zero byte
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pixels.h"
#include "sfont/SFont.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "font_fuzz: %s\n", what);
    std::abort();
}

void require(bool ok, const char *what) {
    if (!ok)
        fail(what);
}

struct reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t u16() { return byte() | uint32_t(byte()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    std::string rest() {
        std::string s;
        while (at < size && data[at] != 0)
            s += char(data[at++]);
        return s;
    }
};

constexpr int depths[4] = {8, 16, 24, 32};
constexpr int guardbytes = 64;
constexpr Uint8 guardvalue = 0xA7;

// A surface around a buffer of ours: rows of exactly width x bytes per
// pixel plus the padding, fenced by guard bytes on both sides. The surface
// does not own the buffer (SDL_CreateRGBSurfaceFrom), so the buffer must
// outlive it.
struct fenced {
    std::vector<Uint8> bytes;
    SDL_Surface *surface = nullptr;

    fenced(int depth, int w, int h, int padding, Uint32 r, Uint32 g, Uint32 b, Uint32 a) {
        const int pitch = w * (depth / 8) + padding;
        bytes.assign(size_t(2 * guardbytes + pitch * h), guardvalue);
        surface = SDL_CreateRGBSurfaceFrom(bytes.data() + guardbytes, w, h, depth, pitch, r, g, b, a);
        require(surface != nullptr, "SDL_CreateRGBSurfaceFrom refused a picture");
    }
    ~fenced() { SDL_FreeSurface(surface); }
    fenced(const fenced &) = delete;
    fenced &operator=(const fenced &) = delete;
    // Hands the surface over to whoever frees it (the buffer stays ours).
    SDL_Surface *release() {
        SDL_Surface *s = surface;
        surface = nullptr;
        return s;
    }
    bool guardsintact() const {
        for (int i = 0; i < guardbytes; i++)
            if (bytes[i] != guardvalue || bytes[bytes.size() - 1 - i] != guardvalue)
                return false;
        return true;
    }
    const Uint8 *row(int y) const { return bytes.data() + guardbytes + size_t(y) * surface->pitch; }
};

// Fills a target with a pattern, so that any byte drawing changes shows.
void fill(fenced &f) {
    for (size_t i = guardbytes; i + guardbytes < f.bytes.size(); i++)
        f.bytes[i] = Uint8(i * 37 + 11);
}

// The mask of a field of width bits from bit shift (cut off at bit 31).
Uint32 field(Uint32 shift, Uint32 width) {
    shift %= 32;
    return Uint32(((uint64_t(1) << width) - 1) << shift);
}

// Whether SDL 1.2 can blit from pixels with these masks: each contiguous
// and at most 8 bits wide, inside the pixel's bits, no two overlapping.
bool blittable(const SDL_PixelFormat *f) {
    if (f->BitsPerPixel == 8)
        return true;
    const uint64_t inside = (uint64_t(1) << f->BitsPerPixel) - 1;
    Uint32 seen = 0;
    for (Uint32 m : {f->Rmask, f->Gmask, f->Bmask, f->Amask}) {
        if (m == 0)
            continue;
        const Uint32 low = m >> __builtin_ctz(m);
        if ((low & (low + 1)) != 0 || low > 0xFF || (m & ~inside) != 0 || (m & seen) != 0)
            return false;
        seen |= m;
    }
    return true;
}

// Target masks by depth (8 bits: the default palette).
struct masks {
    Uint32 r, g, b;
};
constexpr masks targetmasks[4] = {
    {0, 0, 0}, {0xF800, 0x07E0, 0x001F}, {0xFF0000, 0x00FF00, 0x0000FF}, {0xFF0000, 0x00FF00, 0x0000FF}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    require(SDL_Init(SDL_INIT_VIDEO) == 0, "SDL_Init failed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reader in{data, size};
    const uint8_t format = in.byte();
    const int depth = depths[format & 3];
    const int padding = (format >> 2) & 3;
    const int w = int(in.u16() % 401);
    const int h = int(in.byte() % 21);
    Uint32 mask[4];
    for (Uint32 &m : mask) {
        const Uint32 raw = in.u32();
        m = format & 0x10 ? field(raw & 0xFF, (raw >> 8 & 0xFF) % 9) : raw;
    }
    const Uint32 rmask = mask[0], gmask = mask[1], bmask = mask[2], amask = mask[3];
    fenced picture = depth == 8 ? fenced(8, w, h, padding, 0, 0, 0, 0)
                                : fenced(depth, w, h, padding, rmask, gmask, bmask, amask);
    SDL_Surface *pic = picture.surface;

    const int entries = in.byte() % 17;
    for (int i = 0; i < entries; i++) {
        const int index = in.byte();
        SDL_Color c;
        c.r = in.byte();
        c.g = in.byte();
        c.b = in.byte();
        c.unused = 0;
        if (depth == 8)
            SDL_SetColors(pic, &c, index, 1);
    }

    struct run {
        int x, y, len;
    };
    std::vector<run> runs(in.byte() % 33);
    for (run &r : runs) {
        r.x = int(in.u16());
        const int row = in.byte();
        r.y = h ? row % h : 0;
        r.len = in.byte();
    }

    const uint8_t tformat = in.byte();
    const int tdepth = tformat & 3;
    const int tpadding = (tformat >> 2) & 3;
    const int tw = int(in.u16() % 401);
    const int th = int(in.byte() % 41);
    const int x = int32_t(in.u32());
    const int y = int32_t(in.u32());

    std::vector<Uint8> pattern(in.byte());
    for (Uint8 &b : pattern)
        b = in.byte();
    const std::string text = in.rest();

    // The picture: the pattern over every pixel, then the marker runs.
    const int bpp = depth / 8;
    for (int row = 0; row < h; row++) {
        Uint8 *p = static_cast<Uint8 *>(pic->pixels) + row * pic->pitch;
        for (int i = 0; i < w * bpp; i++)
            p[i] = pattern.empty() ? 0 : pattern[(row * w * bpp + i) % pattern.size()];
    }
    const Uint32 pink = SDL_MapRGB(pic->format, 255, 0, 255);
    for (const run &r : runs)
        for (int c = r.x; h > 0 && c < r.x + r.len && c < w; c++)
            harness::putrawpixel(pic, c, r.y, pink);

    // The runs of row 0 and the colour key, read here on our own.
    std::vector<int32_t> expected;
    if (w > 0 && h > 0)
        for (int c = 0; c < w; c++)
            if (harness::rawpixel(pic, c, 0) == pink) {
                const int start = c;
                while (c < w && harness::rawpixel(pic, c, 0) == pink)
                    c++;
                if (expected.size() < 512) {
                    expected.push_back(start);
                    expected.push_back(c);
                }
            }
    const Uint32 key = w > 0 && h > 0 ? harness::rawpixel(pic, 0, h - 1) : 0;

    SFont_Font *font = SFont_InitFont(picture.release());
    require(font != nullptr, "no font from a picture");
    require(picture.guardsintact(), "the scan wrote outside the picture");
    require(std::vector<int32_t>(font->CharPos, font->CharPos + font->Entries) == expected,
            "the marker runs are not the picture's");
    if (w > 0 && h > 0) {
        require(font->MaxPos == w - 1 || font->MaxPos == w, "MaxPos is not the end of row 0");
        require((pic->flags & SDL_SRCCOLORKEY) && pic->format->colorkey == key,
                "the colour key is not the bottom-left pixel");
    }
    require(SFont_TextHeight(font) == h - 1, "the text height is not the picture's less one");

    const int width = SFont_TextWidth(font, text.c_str());
    require(width >= 0, "a negative text width");
    const std::string head = text.substr(0, text.size() / 2), tail = text.substr(text.size() / 2);
    require(width == SFont_TextWidth(font, head.c_str()) + SFont_TextWidth(font, tail.c_str()),
            "the width of a text is not the sum of its parts");

    const masks &m = targetmasks[tdepth];
    if (!blittable(pic->format)) {
        SFont_FreeFont(font);
        return 0;
    }

    fenced plain(depths[tdepth], tw, th, tpadding, m.r, m.g, m.b, 0);
    fenced centred(depths[tdepth], tw, th, tpadding, m.r, m.g, m.b, 0);
    fenced leftaligned(depths[tdepth], tw, th, tpadding, m.r, m.g, m.b, 0);
    fill(plain);
    fill(centred);
    fill(leftaligned);
    const std::vector<Uint8> filled = plain.bytes;

    SFont_Write(plain.surface, font, x, y, text.c_str());
    require(plain.guardsintact(), "drawing wrote outside the target");
    // Glyphs stand on rows y to y + height - 1; every other row is as it was.
    for (int row = 0; row < th; row++)
        if (row < y || (long long)row >= (long long)y + h - 1)
            require(std::memcmp(plain.row(row), filled.data() + guardbytes + size_t(row) * plain.surface->pitch,
                                size_t(plain.surface->pitch)) == 0,
                    "drawing changed a row no glyph stands on");

    SFont_WriteCenter(centred.surface, font, y, text.c_str());
    SFont_Write(leftaligned.surface, font, tw / 2 - width / 2, y, text.c_str());
    require(centred.guardsintact(), "centred drawing wrote outside the target");
    require(centred.bytes == leftaligned.bytes,
            "the centred text is not the text at half the width less half its own");

    SFont_FreeFont(font);
    return 0;
}
