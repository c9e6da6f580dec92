// The bitmap font: the marker scan that finds the glyphs in a font picture,
// and measuring and drawing text with them.
#include "sfont/SFont.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

// The raw pixel value at (X, Y) in the surface's own format; the caller keeps
// 0 <= X < width and a valid row. Pixel units are copied byte-wise so that no
// row pitch can make a misaligned read.
static Uint32 GetPixel(SDL_Surface *Surface, Sint32 X, Sint32 Y) {
    assert(X>=0);
    assert(X<Surface->w);
    const Uint8 *pixels = static_cast<const Uint8 *>(Surface->pixels);
    const long row = long(Y) * Surface->pitch;
    switch (Surface->format->BytesPerPixel) {
    case 1:
        return pixels[row + X];
    case 2: {
        Uint16 unit;
        std::memcpy(&unit, pixels + 2 * (row / 2 + X), sizeof unit);
        return unit;
    }
    case 3: {
        const Uint8 *bits = pixels + row + 3 * X;
        const SDL_PixelFormat *f = Surface->format;
        return SDL_MapRGB(Surface->format, bits[f->Rshift / 8], bits[f->Gshift / 8],
                          bits[f->Bshift / 8]);
    }
    case 4: {
        Uint32 unit;
        std::memcpy(&unit, pixels + 4 * (row / 4 + X), sizeof unit);
        return unit;
    }
    }
    return 0xFFFFFFFF;
}

namespace {

constexpr int32_t maxentries = sizeof(SFont_Font::CharPos) / sizeof(SFont_Font::CharPos[0]);

// How a character is drawn: its advance, and whether it has a glyph, whose
// runs are CharPos[at - 1], CharPos[at] (before it) and CharPos[at + 1],
// CharPos[at + 2] (after it).
struct glyphref {
    bool drawn;
    int at;
    int advance;
};

glyphref lookup(const SFont_Font *Font, unsigned char c) {
    const int charoffset = 2 * (int(c) - 33) + 1;
    // Glyph 0 needs the first two runs, entries 0 to 3.
    const int blank = Font->Entries >= 4 ? Font->CharPos[2] - Font->CharPos[1] : 0;
    if (c == ' ' || charoffset < 0 || charoffset > Font->MaxPos)
        return {false, 0, blank};
    // Past the last glyph of the picture: the runs were never found.
    if (charoffset + 2 >= Font->Entries)
        return {false, 0, blank};
    return {true, charoffset, Font->CharPos[charoffset + 1] - Font->CharPos[charoffset]};
}

}  // namespace

SFont_Font *SFont_InitFont(SDL_Surface *Surface) {
    if (!Surface)
        return nullptr;
    SFont_Font *Font = static_cast<SFont_Font *>(std::malloc(sizeof(SFont_Font)));
    if (!Font) {
        SDL_FreeSurface(Surface);  // it was handed over; nobody else frees it
        return nullptr;
    }
    Font->Surface = Surface;
    Font->Entries = 0;

    SDL_LockSurface(Surface);
    const Uint32 pink = SDL_MapRGB(Surface->format, 255, 0, 255);
    const bool readable = Surface->pixels && Surface->w > 0 && Surface->h > 0;
    int32_t x = 0;
    int32_t i = 0;
    // Each maximal run of marker pixels in row 0 gives two entries: its first
    // column and the first column after it. Runs past the 256th are scanned
    // but not kept, so MaxPos still ends where the row ends.
    while (readable && x < Surface->w) {
        if (GetPixel(Surface, x, 0) == pink) {
            const bool keep = i < maxentries;
            if (keep)
                Font->CharPos[i++] = x;
            while (x < Surface->w && GetPixel(Surface, x, 0) == pink)
                x++;
            if (keep)
                Font->CharPos[i++] = x;
        }
        x++;
    }
    Font->MaxPos = x - 1;
    Font->Entries = i;
    // The bottom-left pixel is the transparent colour (an empty picture has
    // none and gets no colour key).
    const Uint32 pixel = readable ? GetPixel(Surface, 0, Surface->h - 1) : 0;
    SDL_UnlockSurface(Surface);

    if (readable)
        SDL_SetColorKey(Surface, SDL_SRCCOLORKEY, pixel);
    return Font;
}

void SFont_FreeFont(SFont_Font *FontInfo) {
    SDL_FreeSurface(FontInfo->Surface);
    std::free(FontInfo);
}

void SFont_Write(SDL_Surface *Surface, const SFont_Font *Font, int x, int y, const char *text) {
    if (!text)
        return;
    SDL_Rect srcrect;
    SDL_Rect dstrect;
    srcrect.y = 1;
    srcrect.h = dstrect.h = Uint16(Font->Surface->h - 1);
    dstrect.y = Sint16(y);

    for (const char *p = text; *p != '\0' && x <= Surface->w; ++p) {
        const glyphref g = lookup(Font, static_cast<unsigned char>(*p));
        if (g.drawn) {
            const int s = Font->CharPos[g.at - 1];
            const int e = Font->CharPos[g.at];
            const int s2 = Font->CharPos[g.at + 1];
            const int e2 = Font->CharPos[g.at + 2];
            // From the middle of the run before the glyph to the middle of
            // the run after it, so the body's first column lands at x.
            srcrect.x = Sint16((s + e) / 2);
            srcrect.w = dstrect.w = Uint16((s2 + e2) / 2 - (s + e) / 2);
            dstrect.x = Sint16(int(float(x) + float(e - s) / -2.0f));
            // The blit writes the clipped rectangle back; give it a copy so
            // that a line clipped at the top keeps its row for every glyph.
            SDL_Rect dst = dstrect;
            SDL_UpperBlit(Font->Surface, &srcrect, Surface, &dst);
        }
        x += g.advance;
    }
}

int SFont_TextWidth(const SFont_Font *Font, const char *text) {
    if (!text)
        return 0;
    int width = 0;
    for (const char *p = text; *p != '\0'; ++p)
        width += lookup(Font, static_cast<unsigned char>(*p)).advance;
    return width;
}

int SFont_TextHeight(const SFont_Font *Font) { return Font->Surface->h - 1; }

void SFont_WriteCenter(SDL_Surface *Surface, const SFont_Font *Font, int y, const char *text) {
    SFont_Write(Surface, Font, Surface->w / 2 - SFont_TextWidth(Font, text) / 2, y, text);
}
