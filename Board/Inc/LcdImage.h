// Run-length encoded palette images on the ILI9341.
#pragma once

#include <cstdint>

// Per row, pairs of (count, palette index) whose counts add up to columns; a count of 0 adds
// nothing. The palette entries are RGB565 in wire byte order.
struct RleImage
{
    int16_t rows;
    int16_t columns;
    const uint16_t* palette;
    const uint8_t* data;
};

// Draws image into (x, y, w, h), which must be the image's own size and lie on the screen;
// otherwise nothing is drawn.
void LCD_DrawRleImage(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const RleImage& image);
