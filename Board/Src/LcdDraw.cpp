#include "LcdDraw.h"

#include "BaseSystem/PowerOnState.h"
#include "HalTick.h"
#include "Ili9341.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

ColorBuffer ColorBufferCache[kColorBuffers];

namespace
{
ColorBuffer* g_lastUsed = nullptr;

PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "LcdDraw",
                                     []
                                     {
                                         for (ColorBuffer& buffer : ColorBufferCache)
                                             buffer = ColorBuffer{};
                                         g_lastUsed = nullptr;
                                     });

constexpr int kMaxX = LCD_WIDTH - 1;
constexpr int kMaxY = LCD_HEIGHT - 1;

bool onScreen(int x, int y)
{
    return x >= 0 && x <= kMaxX && y >= 0 && y <= kMaxY;
}

void drawPixel(int x, int y, uint16_t color)
{
    if (!onScreen(x, y))
        return;
    const uint16_t wire = toWireOrder(color);
    const auto ux = static_cast<uint16_t>(x), uy = static_cast<uint16_t>(y);
    LCD_SetAddressWindow(ux, uy, ux, uy);
    LCD_WriteData(reinterpret_cast<const uint8_t*>(&wire), 2);
}

// A rectangle in signed coordinates, clipped to the screen on every side.
void fillClipped(int x, int y, int w, int h, uint16_t color)
{
    if (w <= 0 || h <= 0)
        return;
    int right = x + w, bottom = y + h; // exclusive
    x = std::max(x, 0);
    y = std::max(y, 0);
    right = std::min(right, static_cast<int>(LCD_WIDTH));
    bottom = std::min(bottom, static_cast<int>(LCD_HEIGHT));
    if (x >= right || y >= bottom)
        return;
    LCD_DrawFilledRectangle(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                            static_cast<uint16_t>(right - x), static_cast<uint16_t>(bottom - y), color);
}

// Bresenham along the longer axis (x on ties), from the end with the smaller coordinate on it,
// calling point(x, y) for every pixel. Callers skip the points off the screen, so a clipped line
// keeps the pixels of the whole one.
template <typename Point> void walkLine(int x0, int y0, int x1, int y1, Point point)
{
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    int a0 = steep ? y0 : x0, b0 = steep ? x0 : y0; // major, minor coordinate
    int a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
    if (a0 > a1)
    {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const int major = a1 - a0;
    const int minor = std::abs(b1 - b0);
    const int bStep = b1 > b0 ? 1 : -1;
    int error = major / 2;
    int b = b0;
    for (int a = a0; a <= a1; ++a)
    {
        if (steep)
            point(b, a);
        else
            point(a, b);
        error -= minor;
        if (error < 0)
        {
            b += bStep;
            error += major;
        }
    }
}

// The midpoint circle loop shared by circles and rounded corners: calls step(x, y) for each
// octant point after the first.
template <typename Step> void midpointCircle(int r, Step step)
{
    int f = 1 - r;
    int ddy = -2 * r;
    int x = 0;
    int y = r;
    while (x < y)
    {
        if (f >= 0)
        {
            y -= 1;
            ddy += 2;
            f += ddy;
        }
        x += 1;
        f += 2 * x + 1;
        step(x, y);
    }
}
} // namespace

ColorBuffer& getColorBuffer(uint16_t color)
{
    const uint32_t now = HAL_GetTick();
    ColorBuffer* found = nullptr;
    if (g_lastUsed && g_lastUsed->color == color)
        found = g_lastUsed;
    for (unsigned i = 0; !found && i < kColorBuffers; ++i)
        if (ColorBufferCache[i].color == color)
            found = &ColorBufferCache[i];
    if (!found)
    {
        // Least recently used; buffer 0's tick counts as at most now, ties keep the lower index.
        // The buffer returned last is never given away: a caller may still hold it (the foreground
        // run while the background is looked up), and within one tick all ticks are equal.
        uint32_t oldest = UINT32_MAX;
        for (unsigned i = 0; i < kColorBuffers; ++i)
        {
            ColorBuffer& candidate = ColorBufferCache[i];
            const uint32_t tick = i == 0 ? std::min(candidate.lastUse, now) : candidate.lastUse;
            if (&candidate != g_lastUsed && (!found || tick < oldest))
            {
                oldest = tick;
                found = &candidate;
            }
        }
        std::fill(std::begin(found->pixels), std::end(found->pixels), toWireOrder(color));
        found->color = color;
    }
    g_lastUsed = found;
    found->lastUse = now;
    return *found;
}

void LCD_SendColorPixels(const ColorBuffer& buffer, uint32_t count)
{
    constexpr uint32_t kRun = sizeof buffer.pixels / sizeof buffer.pixels[0];
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.pixels);
    while (count > 0)
    {
        const uint32_t n = std::min(count, kRun);
        Spi_transmitDma(bytes, static_cast<uint16_t>(n * 2));
        count -= n;
    }
}

void LCD_Fill_Color(uint16_t color)
{
    const ColorBuffer& buffer = getColorBuffer(color);
    LCD_SetAddressWindow(0, 0, kMaxX, kMaxY);
    LCD_BeginPixels();
    LCD_SendColorPixels(buffer, uint32_t(LCD_WIDTH) * LCD_HEIGHT);
    LCD_EndPixels();
}

void LCD_DrawFilledRectangle(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t color)
{
    // An empty rectangle sends nothing, not even a window the controller would refuse.
    if (x > kMaxX || y > kMaxY || w == 0 || h == 0)
        return;
    const ColorBuffer& buffer = getColorBuffer(color);
    const uint32_t columns = x + w > kMaxX ? LCD_WIDTH - x : w;
    const uint32_t rows = y + h > kMaxY ? LCD_HEIGHT - y : h;
    LCD_SetAddressWindow(x, y, static_cast<uint16_t>(x + columns - 1), static_cast<uint16_t>(y + rows - 1));
    LCD_BeginPixels();
    LCD_SendColorPixels(buffer, columns * rows);
    LCD_EndPixels();
}

void LCD_DrawLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t color)
{
    if (y0 == y1)
    {
        const int left = std::min(x0, x1);
        fillClipped(left, y0, std::abs(x1 - x0) + 1, 1, color);
        return;
    }
    if (x0 == x1)
    {
        const int top = std::min(y0, y1);
        fillClipped(x0, top, 1, std::abs(y1 - y0) + 1, color);
        return;
    }
    walkLine(x0, y0, x1, y1, [color](int x, int y) { drawPixel(x, y, color); });
}

void LCD_DrawFilledRoundRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t r, uint16_t color)
{
    const int X2 = x2 - 1, Y2 = y2 - 1; // inclusive right and bottom edges
    const int points[8][2] = {{x1, y1 + r}, {x1 + r, y1}, {X2, y1 + r}, {X2 - r, y1},
                              {x1, Y2 - r}, {x1 + r, Y2}, {X2, Y2 - r}, {X2 - r, Y2}};
    for (const auto& p : points)
        drawPixel(p[0], p[1], color);
    auto line = [color](int ax, int ay, int bx, int by)
    {
        LCD_DrawLine(static_cast<int16_t>(ax), static_cast<int16_t>(ay), static_cast<int16_t>(bx),
                     static_cast<int16_t>(by), color);
    };
    line(x1 + r, y1, X2 - r, y1);
    line(x1 + r, Y2, X2 - r, Y2);
    line(x1, y1 + r, x1, Y2 - r);
    line(X2, y1 + r, X2, Y2 - r);
    fillClipped(x1, y1 + r, x2 - x1, (Y2 - r) - (y1 + r) + 1, color);
    midpointCircle(r,
                   [&](int x, int y)
                   {
                       line(x1 + r - x, y1 + r - y, X2 - r + x, y1 + r - y);
                       line(x1 + r - y, y1 + r - x, X2 - r + y, y1 + r - x);
                       line(x1 + r - x, Y2 - r + y, X2 - r + x, Y2 - r + y);
                       line(x1 + r - y, Y2 - r + x, X2 - r + y, Y2 - r + x);
                   });
}

void LCD_DrawFilledCircle(int16_t x0, int16_t y0, int16_t r, uint16_t color)
{
    drawPixel(x0, y0 + r, color);
    drawPixel(x0, y0 - r, color);
    drawPixel(x0 + r, y0, color);
    drawPixel(x0 - r, y0, color);
    auto line = [color](int ax, int ay, int bx, int by)
    {
        LCD_DrawLine(static_cast<int16_t>(ax), static_cast<int16_t>(ay), static_cast<int16_t>(bx),
                     static_cast<int16_t>(by), color);
    };
    line(x0 - r, y0, x0 + r, y0);
    midpointCircle(r,
                   [&](int x, int y)
                   {
                       line(x0 - x, y0 + y, x0 + x, y0 + y);
                       line(x0 + x, y0 - y, x0 - x, y0 - y);
                       line(x0 + y, y0 + x, x0 - y, y0 + x);
                       line(x0 + y, y0 - x, x0 - y, y0 - x);
                   });
}

void LCD_DrawFilledTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                            uint16_t color)
{
    // The pixels of the three edges, as lines draws them, give each row's extent; the row is
    // filled between them. (Lines fanned out from one corner would leave gaps between them.)
    // Only the rows the triangle spans on the screen are looked at.
    const int top = std::max(0, static_cast<int>(std::min({y1, y2, y3})));
    const int bottom = std::min(kMaxY, static_cast<int>(std::max({y1, y2, y3})));
    if (top > bottom)
        return;
    static int16_t left[LCD_HEIGHT], right[LCD_HEIGHT];
    std::fill(left + top, left + bottom + 1, INT16_MAX);
    std::fill(right + top, right + bottom + 1, INT16_MIN);
    auto mark = [](int x, int y)
    {
        if (y < 0 || y > kMaxY)
            return;
        left[y] = static_cast<int16_t>(std::min<int>(left[y], x));
        right[y] = static_cast<int16_t>(std::max<int>(right[y], x));
    };
    walkLine(x1, y1, x2, y2, mark);
    walkLine(x2, y2, x3, y3, mark);
    walkLine(x3, y3, x1, y1, mark);
    for (int y = top; y <= bottom; ++y)
        if (left[y] <= right[y])
            fillClipped(left[y], y, right[y] - left[y] + 1, 1, color);
}
