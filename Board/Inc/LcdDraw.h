// Drawing primitives on the ILI9341: filled shapes and lines in explicit coordinates and RGB565
// colours, with pixel data sent by DMA from a small cache of single-colour pixel runs.
#pragma once

#include <cstdint>

// A run of 320 pixels of one colour, in wire byte order (high byte first).
struct ColorBuffer
{
    uint16_t color = 0;
    uint32_t lastUse = 0; // millisecond tick of the last lookup that returned it
    uint16_t pixels[320] = {};
};
inline constexpr unsigned kColorBuffers = 3;
extern ColorBuffer ColorBufferCache[kColorBuffers];

// The buffer of that colour, filling the least recently used one when none holds it.
ColorBuffer& getColorBuffer(uint16_t color);
// An RGB565 value in wire byte order, as a uint16_t in memory.
constexpr uint16_t toWireOrder(uint16_t color)
{
    return static_cast<uint16_t>((color >> 8) | (color << 8));
}

void LCD_Fill_Color(uint16_t color);
// Clipped at the right and bottom edges; a start beyond them draws nothing.
void LCD_DrawFilledRectangle(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t color);
// Clipped to the screen at every edge.
void LCD_DrawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t color);
// x2 and y2 exclusive.
void LCD_DrawFilledRoundRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t r, uint16_t color);
void LCD_DrawFilledTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                            uint16_t color);
void LCD_DrawFilledCircle(int16_t x0, int16_t y0, int16_t r, uint16_t color);

// Sends count pixels of one colour into the window set before (chip select held by the caller).
void LCD_SendColorPixels(const ColorBuffer& buffer, uint32_t count);
