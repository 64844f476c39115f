// Characters and strings in bitmap fonts on the ILI9341.
#pragma once

#include "Fonts.h"

#include <cstdint>

// One glyph at (x, y), scaled by scale (below 1 counts as 1), its pixels taken from the runs fgRun
// and bgRun (wire order, at least width x scale pixels); cursor adds a one-pixel underline row. A
// glyph that does not fit the screen whole is not drawn; a code outside the font is drawn blank.
void LCD_WriteChar(uint16_t x, uint16_t y, unsigned char ch, const FontDef& font, const uint16_t* fgRun,
                   const uint16_t* bgRun, uint8_t scale, bool cursor);
// text from (x, y), wrapped inside the width w and cut off at the height h; the character with
// index cursorIndex among those drawn is underlined (-1: none).
void LCD_WriteString(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char* text, const FontDef& font,
                     uint16_t fg, uint16_t bg, uint8_t scale, int cursorIndex);
