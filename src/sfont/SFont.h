// Bitmap fonts whose glyphs stand side by side in one picture, the gaps
// between glyphs marked by runs of magenta (255, 0, 255) pixels in the top
// row. The glyph of character 33 + k lies between marker runs k and k + 1;
// the bottom-left pixel gives the transparent colour. Depends on SDL only.
#pragma once

#include <SDL.h>
#include <stdint.h>

struct SFont_Font {
    SDL_Surface *Surface;   // the font picture, owned by the font
    int32_t CharPos[512];   // marker runs of row 0: 2j first column of run j,
                            // 2j+1 first column after it
    int32_t MaxPos;         // the scan's final column counter minus one
    int32_t Entries;        // how many CharPos entries the scan wrote (even,
                            // at most 512): no other entry is ever read
};

// Builds a font from a picture and takes ownership of it; null for a null
// picture, and null when the record cannot be allocated (the picture is then
// freed, since it was handed over). Only the first 256 marker runs are kept.
// A character that has no glyph in the picture (a blank, a code past MaxPos,
// or a code past the picture's last glyph) draws nothing and advances by the
// body width of glyph 0, or by 0 when the picture holds no glyph at all.
SFont_Font *SFont_InitFont(SDL_Surface *Surface);
// Frees the picture and the record.
void SFont_FreeFont(SFont_Font *FontInfo);
// Draws text with its first glyph body starting at column x, tops at row y.
void SFont_Write(SDL_Surface *Surface, const SFont_Font *Font, int x, int y, const char *text);
// The sum of the advances SFont_Write makes for text.
int SFont_TextWidth(const SFont_Font *Font, const char *text);
// The height of a drawn glyph: the picture height minus the marker row.
int SFont_TextHeight(const SFont_Font *Font);
// Draws text centred horizontally on Surface, tops at row y.
void SFont_WriteCenter(SDL_Surface *Surface, const SFont_Font *Font, int y, const char *text);
