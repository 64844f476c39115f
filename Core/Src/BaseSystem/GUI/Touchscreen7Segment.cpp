// Seven-segment numbers: the large readout of the main screen.
#include "BaseSystem/GUI/Touchscreen.h"

#include "LcdDraw.h"

#include <cstdio>
#include <cstring>

namespace
{
enum class Orientation
{
    Horizontal,
    Vertical,
};
// Position = a·t + b for each coordinate: segments a, b, c, d, e, f, g.
struct Linear
{
    int a, b;
    int at(int t) const { return a * t + b; }
};
struct SegmentGeometry
{
    Linear x, y;
    Orientation orientation;
};
constexpr SegmentGeometry kSegments[7] = {
    {{2, 2}, {0, 0}, Orientation::Horizontal},   // a
    {{7, 4}, {2, 2}, Orientation::Vertical},     // b
    {{7, 4}, {11, 8}, Orientation::Vertical},    // c
    {{2, 2}, {18, 12}, Orientation::Horizontal}, // d
    {{0, 0}, {11, 8}, Orientation::Vertical},    // e
    {{0, 0}, {2, 2}, Orientation::Vertical},     // f
    {{2, 2}, {9, 6}, Orientation::Horizontal},   // g
};

uint8_t pattern(char c)
{
    static constexpr uint8_t kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    if (c >= '0' && c <= '9')
        return kDigits[c - '0'];
    if (c == ':')
        return 0x00;
    return 0x40; // '-' and everything else
}

void drawSegment(int X, int Y, int t, Orientation orientation, uint16_t color)
{
    auto triangle = [color](int ax, int ay, int bx, int by, int cx, int cy)
    {
        LCD_DrawFilledTriangle(static_cast<int16_t>(ax), static_cast<int16_t>(ay), static_cast<int16_t>(bx),
                               static_cast<int16_t>(by), static_cast<int16_t>(cx), static_cast<int16_t>(cy),
                               color);
    };
    auto rectangle = [color](int x, int y, int w, int h)
    {
        if (x >= 0 && y >= 0)
            LCD_DrawFilledRectangle(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                    static_cast<uint16_t>(w), static_cast<uint16_t>(h), color);
    };
    if (orientation == Orientation::Horizontal)
    {
        rectangle(X, Y, 5 * t, 2 * t);
        triangle(X, Y, X, Y + 2 * t - 1, X - t + 1, Y + t - 1);
        triangle(X + 5 * t, Y, X + 5 * t - 1, Y + 2 * t - 1, X + 6 * t - 1, Y + t - 1);
    }
    else
    {
        rectangle(X, Y, 2 * t, 7 * t);
        triangle(X, Y, X + 2 * t - 1, Y, X + t - 1, Y - t + 1);
        triangle(X, Y + 7 * t - 1, X + 2 * t - 1, Y + 7 * t - 1, X + t - 1, Y + 8 * t - 1);
    }
}

// Draws the segments of mask, each in on when bits has it, else in off.
void drawSegments(int cellX, int y, int t, uint8_t mask, uint8_t bits, uint16_t on, uint16_t off)
{
    for (int s = 0; s < 7; ++s)
        if (mask & (1u << s))
            drawSegment(cellX + kSegments[s].x.at(t), y + kSegments[s].y.at(t), t, kSegments[s].orientation,
                        (bits & (1u << s)) ? on : off);
}

// Same length and the points at the same places: every digit keeps its cell.
bool samePointsAndLength(const char* a, const char* b)
{
    if (std::strlen(a) != std::strlen(b))
        return false;
    for (; *a; ++a, ++b)
        if ((*a == '.') != (*b == '.'))
            return false;
    return true;
}

// The cells' text of value: formatted, trailing zeros of a fraction and a bare point taken off,
// leading blanks skipped. Points into buffer.
const char* cellText(double value, const Touchscreen::Draw7NumberDesc& desc, char (&buffer)[21])
{
    // The format fills its 20 characters or ends before; either way it is read as a terminated text.
    char format[sizeof desc.format + 1] = {};
    std::memcpy(format, desc.format, sizeof desc.format);
    std::snprintf(buffer, sizeof buffer, format, value);
    char* text = buffer;
    if (std::strchr(text, '.'))
    {
        size_t len = std::strlen(text);
        while (len > 0 && text[len - 1] == '0')
            text[--len] = '\0';
        if (len > 0 && text[len - 1] == '.')
            text[--len] = '\0';
    }
    while (*text == ' ')
        ++text;
    return text;
}

int cellCount(const char* text)
{
    return static_cast<int>(std::strlen(text)) - (std::strchr(text, '.') ? 1 : 0);
}

// A marked digit stays within the number: at most n - 3.
int16_t selectedWithin(int16_t selected, const char* text)
{
    const int n = cellCount(text);
    return selected > n - 3 ? static_cast<int16_t>(n - 3) : selected;
}

bool redrawsChangesOnly(const char* text, int16_t selected, const Touchscreen::Draw7NumberDesc& desc)
{
    const bool fixedWidth = desc.format[0] != '\0' && desc.format[1] == ' ';
    return selected < 0 && (fixedWidth || desc.keepsCells) && samePointsAndLength(text, desc.shown);
}
} // namespace

bool Touchscreen::draw7NumberChangesOnly(double value, const Draw7NumberDesc& desc)
{
    char buffer[21];
    const char* text = cellText(value, desc, buffer);
    return redrawsChangesOnly(text, selectedWithin(desc.selected, text), desc);
}

Touchscreen::rect Touchscreen::draw7Number(double value, Draw7NumberDesc& desc, bool measureOnly)
{
    char buffer[21];
    const char* text = cellText(value, desc, buffer);
    const int length = static_cast<int>(std::strlen(text));
    const int n = cellCount(text);

    const int t = desc.thickness;
    const int pitch = 11 * t + 8;
    const rect result{static_cast<int16_t>(desc.x), static_cast<int16_t>(desc.y),
                      static_cast<int16_t>(desc.x + n * pitch), static_cast<int16_t>(desc.y + 21 * t + 14)};
    if (measureOnly)
        return result;
    desc.selected = selectedWithin(desc.selected, text);

    const uint16_t fg = static_cast<uint16_t>(m_color);
    const uint16_t bg = static_cast<uint16_t>(m_bgcolor);
    const int y = desc.y;
    const bool partial = redrawsChangesOnly(text, desc.selected, desc);
    int k = 0;
    for (int i = 0; i < length; ++i)
    {
        const int cellX = desc.x + k * pitch;
        const char c = text[i];
        if (partial)
        {
            if (c != '.' && c != desc.shown[i])
            {
                const uint8_t now = pattern(c), before = pattern(desc.shown[i]);
                drawSegments(cellX, y, t, static_cast<uint8_t>(now ^ before), now, fg, bg);
            }
            if (c != '.')
                ++k;
            continue;
        }
        if (desc.selected >= 0)
        {
            const bool marked = k == n - 1 - desc.selected;
            const uint16_t color = marked ? fg : bg;
            if (cellX >= 0)
                LCD_DrawFilledRectangle(static_cast<uint16_t>(cellX), static_cast<uint16_t>(y + 20 * t + 14),
                                        static_cast<uint16_t>(9 * t + 4), static_cast<uint16_t>(t), color);
        }
        if (c == '.')
        {
            LCD_DrawFilledCircle(static_cast<int16_t>(cellX - t), static_cast<int16_t>(y + 19 * t + 12),
                                 static_cast<int16_t>(t), fg);
            continue;
        }
        uint8_t bits = pattern(c);
        if (c == ' ')
            bits = (n - 2 - k) < desc.selected ? 0x3F : 0x00;
        drawSegments(cellX, y, t, 0x7F, bits, fg, bg);
        ++k;
    }
    std::snprintf(desc.shown, sizeof desc.shown, "%s", text);
    return result;
}
