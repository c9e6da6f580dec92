// The bitmap font: the marker scan that finds the glyphs in a font picture,
// and measuring and drawing text with them.
#include "sfont/SFont.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

// The raw pixel value at (X, Y) in the surface's own format; the caller keeps
// 0 <= X < width and a valid row. A row starts Y * pitch bytes in, whatever
// the pitch (a picture made from a caller's buffer may have one that is no
// multiple of the pixel size), and pixel units are copied byte-wise so that
// no pitch can make a misaligned read.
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
        std::memcpy(&unit, pixels + row + 2 * long(X), sizeof unit);
        return unit;
    }
    case 3: {
        // SDL keeps a 24-bit pixel as the three low bytes of its value in
        // the host's byte order; assembling exactly those three gives the
        // value SDL_MapRGB and the colour-key blit use, on either order.
        const Uint8 *bits = pixels + row + 3 * long(X);
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        return Uint32(bits[0]) << 16 | Uint32(bits[1]) << 8 | bits[2];
#else
        return bits[0] | Uint32(bits[1]) << 8 | Uint32(bits[2]) << 16;
#endif
    }
    case 4: {
        Uint32 unit;
        std::memcpy(&unit, pixels + row + 4 * long(X), sizeof unit);
        return unit;
    }
    }
    return 0xFFFFFFFF;
}

namespace {

// The entries CharPos holds (sizeof looks at the member's type only).
const int32_t maxentries = sizeof static_cast<const SFont_Font *>(0)->CharPos /
                           sizeof static_cast<const SFont_Font *>(0)->CharPos[0];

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
    glyphref g = {false, 0, blank};
    // Deliberate: charoffset is an entry of CharPos but MaxPos a pixel column
    // (the picture's width less one), so this does not find the last glyph.
    // It is the font format's own test of which codes are blanks: a code
    // past MaxPos advances like a space in every font picture made for this
    // font engine, and the pages are laid out by it, so it stays as it is.
    if (c == ' ' || charoffset < 0 || charoffset > Font->MaxPos)
        return g;
    // The real bound: past the last glyph of the picture, whose runs were
    // never found (a wide picture with few glyphs passes the test above).
    if (charoffset + 2 >= Font->Entries)
        return g;
    g.drawn = true;
    g.at = charoffset;
    g.advance = Font->CharPos[charoffset + 1] - Font->CharPos[charoffset];
    return g;
}

}  // namespace

SFont_Font *SFont_InitFont(SDL_Surface *Surface) {
    if (!Surface)
        return 0;
    SFont_Font *Font = static_cast<SFont_Font *>(std::malloc(sizeof(SFont_Font)));
    if (!Font) {
        SDL_FreeSurface(Surface);  // it was handed over; nobody else frees it
        return 0;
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

namespace {

// The largest coordinate an SDL_Rect holds (its x and y are Sint16).
const long long rectlimit = 32767;

// A rectangle whose fields are known to fit.
SDL_Rect rect(long long x, long long y, long long w, long long h) {
    SDL_Rect r;
    r.x = Sint16(x);
    r.y = Sint16(y);
    r.w = Uint16(w);
    r.h = Uint16(h);
    return r;
}

// Blits the glyph rectangle of width w from source column srcx (rows 1 to
// the picture's last row) so that its left edge lands at column dstx and its
// top at row dsty of Surface. The rectangle is clipped to the target's clip
// rectangle here, in full-width integers, before anything is narrowed to
// SDL_Rect's 16-bit fields: a pen or a row far off the target then simply
// draws nothing instead of wrapping round onto it.
void blitglyph(const SFont_Font *Font, SDL_Surface *Surface, long long srcx, long long w,
               long long dstx, long long dsty) {
    long long srcy = 1;
    long long h = Font->Surface->h - 1;
    const SDL_Rect &clip = Surface->clip_rect;
    if (dstx < clip.x) {
        srcx += clip.x - dstx;
        w -= clip.x - dstx;
        dstx = clip.x;
    }
    if (dsty < clip.y) {
        srcy += clip.y - dsty;
        h -= clip.y - dsty;
        dsty = clip.y;
    }
    w = std::min(w, clip.x + (long long)clip.w - dstx);
    h = std::min(h, clip.y + (long long)clip.h - dsty);
    // Columns and rows beyond SDL_Rect's reach cannot be blitted at all.
    if (w <= 0 || h <= 0 || srcx > rectlimit || srcy > rectlimit || dstx > rectlimit ||
        dsty > rectlimit)
        return;
    SDL_Rect srcrect = rect(srcx, srcy, w, h);
    SDL_Rect dstrect = rect(dstx, dsty, w, h);
    SDL_UpperBlit(Font->Surface, &srcrect, Surface, &dstrect);
}

}  // namespace

void SFont_Write(SDL_Surface *Surface, const SFont_Font *Font, int x, int y, const char *text) {
    if (!text)
        return;
    long long pen = x;
    for (const char *p = text; *p != '\0' && pen <= Surface->w; ++p) {
        const glyphref g = lookup(Font, static_cast<unsigned char>(*p));
        if (g.drawn) {
            const int s = Font->CharPos[g.at - 1];
            const int e = Font->CharPos[g.at];
            const int s2 = Font->CharPos[g.at + 1];
            const int e2 = Font->CharPos[g.at + 2];
            // From the middle of the run before the glyph to the middle of
            // the run after it, so the body's first column lands at the pen.
            // The rectangle starts half the leading run left of the pen,
            // truncated toward zero, in exact integers: pen - ceil(run / 2)
            // where pen - run / 2 is 0 or more, pen - floor(run / 2) where
            // it is negative. Why this rounding: the font engine has always
            // placed the rectangle at pen + run / -2.0 in floating point,
            // cut toward zero, and every font picture and page is drawn by
            // that placement. For a pen at 0 or more it is exactly what puts
            // the body's first column (e) at the pen, as the rectangle's
            // source column (s + e) / 2 lies ceil(run / 2) before e. Where
            // pen - run / 2 is negative (a pen nearer the left edge than half
            // the run, or left of it) the cut goes the other way, and the
            // body lands a column right of the pen when the run is odd: the
            // place such text has always had.
            const long long run = e - s;
            const long long left = 2 * pen >= run ? pen - (run + 1) / 2 : pen - run / 2;
            blitglyph(Font, Surface, (s + e) / 2, (s2 + e2) / 2 - (s + e) / 2, left, y);
        }
        pen += g.advance;
    }
}

int SFont_TextWidth(const SFont_Font *Font, const char *text) {
    if (!text)
        return 0;
    // A text too wide for an int measures INT_MAX rather than overflowing.
    long long width = 0;
    for (const char *p = text; *p != '\0' && width < INT_MAX; ++p)
        width += lookup(Font, static_cast<unsigned char>(*p)).advance;
    return int(std::min<long long>(width, INT_MAX));
}

int SFont_TextHeight(const SFont_Font *Font) { return Font->Surface->h - 1; }

void SFont_WriteCenter(SDL_Surface *Surface, const SFont_Font *Font, int y, const char *text) {
    SFont_Write(Surface, Font, Surface->w / 2 - SFont_TextWidth(Font, text) / 2, y, text);
}
