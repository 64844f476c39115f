// Bitmap fonts: glyphs from character code 32 on, one after the other, row by row; the leftmost
// pixel of a row is the top bit of its storage (bit 7 of a byte, 15 of a 16-bit word, 23 of three
// bytes, 31 of a 32-bit word).
#pragma once

#include <cstdint>

struct FontDef
{
    uint8_t width;    // glyph width in pixels, 1..32
    uint8_t height;   // glyph height in rows
    uint8_t wordRows; // 1: a row is one little-endian word (16 bits for widths 9..16, 32 for
                      // 25..32); 0: a row is bytes, most significant first
    const void* data;
    uint8_t glyphs; // glyphs in data: codes 32 .. 32 + glyphs - 1
};

extern const FontDef Font_11x18;
extern const FontDef Font_NotoMono16x25;
// Icons, 24 x 24: ' ' home, '!' close, '"' check box, '#' ticked check box, '$' previous, '%' next,
// '&' backspace, '\'' up, '(' menu, ')' help, '*' box with a stroke, '+' round cross, ',' error,
// '-' settings.
extern const FontDef Symbols_24x24;

// Bits of storage per glyph row: 8, 16, 24 or 32.
unsigned fontRowBits(const FontDef& font);
// The value of a glyph row; 0 for a code outside the font.
uint32_t fontGlyphRow(const FontDef& font, unsigned char ch, unsigned row);
