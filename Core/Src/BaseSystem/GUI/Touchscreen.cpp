// The drawing side of the display facade: colours, font, shapes and aligned text.
#include "BaseSystem/GUI/Touchscreen.h"

#include "Fonts.h"
#include "Ili9341.h"
#include "LcdDraw.h"
#include "LcdText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

uint32_t Touchscreen::m_color = 0;
uint32_t Touchscreen::m_bgcolor = 0;
const FontDef* Touchscreen::m_pFont = nullptr;
std::vector<uint32_t> Touchscreen::m_colorStack;
std::vector<uint32_t> Touchscreen::m_bgcolorStack;
std::vector<const FontDef*> Touchscreen::m_fontStack;

namespace
{
uint16_t rgb565(uint32_t color)
{
    return static_cast<uint16_t>(color);
}
} // namespace

Touchscreen::ColorCache::ColorCache(uint32_t color)
{
    m_colorStack.push_back(m_color);
    m_color = color;
}
Touchscreen::ColorCache::~ColorCache()
{
    m_color = m_colorStack.back();
    m_colorStack.pop_back();
}

Touchscreen::BgColorCache::BgColorCache(uint32_t color)
{
    m_bgcolorStack.push_back(m_bgcolor);
    m_bgcolor = color;
}
Touchscreen::BgColorCache::~BgColorCache()
{
    m_bgcolor = m_bgcolorStack.back();
    m_bgcolorStack.pop_back();
}

Touchscreen::FontCache::FontCache(const FontDef* font)
{
    m_fontStack.push_back(m_pFont);
    m_pFont = font;
}
Touchscreen::FontCache::~FontCache()
{
    m_pFont = m_fontStack.back();
    m_fontStack.pop_back();
}

void Touchscreen::fill()
{
    LCD_Fill_Color(rgb565(m_bgcolor));
}

void Touchscreen::drawFilledRectangle(int16_t x, int16_t y, int16_t w, int16_t h)
{
    LCD_DrawFilledRectangle(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(w),
                            static_cast<uint16_t>(h), rgb565(m_color));
}

void Touchscreen::drawFilledRectangle(const rect& r)
{
    drawFilledRectangle(r.x1, r.y1, static_cast<int16_t>(std::abs(r.x2 - r.x1)),
                        static_cast<int16_t>(std::abs(r.y2 - r.y1)));
}

void Touchscreen::drawFilledRoundRect(const rect& r, int16_t radius)
{
    LCD_DrawFilledRoundRect(r.x1, r.y1, r.x2, r.y2, radius, rgb565(m_color));
}

void Touchscreen::drawFilledCircle(int16_t x, int16_t y, int16_t r)
{
    LCD_DrawFilledCircle(x, y, r, rgb565(m_color));
}

void Touchscreen::writeString(const rect& r, const char* text, uint8_t align, point offset, uint8_t scale,
                              int cursorIndex)
{
    if (!m_pFont || !text)
        return;
    const FontDef& font = *m_pFont;
    const int s = std::max<int>(scale, 1);
    const int W = std::abs(r.x2 - r.x1);
    const int H = std::abs(r.y2 - r.y1);
    const int perLine = W / font.width;
    if (perLine == 0)
        return;

    // Lines and the widest line, in characters. With line feeds, every segment that ends in one
    // counts as the lines it wraps into; the text after the last line feed is not measured.
    const int length = static_cast<int>(std::strlen(text));
    int lines = 0;
    int widest = 0;
    if (std::strchr(text, '\n'))
    {
        lines = 1;
        const char* segment = text;
        for (const char* nl = std::strchr(segment, '\n'); nl; nl = std::strchr(segment, '\n'))
        {
            const int len = static_cast<int>(nl - segment);
            lines += len > perLine ? len / perLine + 1 : 1;
            widest = std::max(widest, len);
            segment = nl + 1;
        }
        if (widest == 0)
            widest = length;
    }
    else
    {
        lines = std::max(1, (length + perLine - 1) / perLine);
        widest = length;
    }
    const int textWidth = widest * s * font.width;
    const int textHeight = s * lines * font.height;

    int x;
    switch (align & 0x0F)
    {
    case AlignLeft:
        x = r.x1 + offset.x;
        break;
    case AlignRight:
        x = r.x2 - offset.x - textWidth - 1;
        break;
    default:
        x = r.x1 + (W - textWidth) / 2;
        break;
    }
    int y;
    switch (align & 0xF0)
    {
    case AlignBottom:
        y = r.y2 - offset.y - textHeight - 1;
        break;
    case AlignTop:
        y = r.y1 + offset.y;
        break;
    default:
        y = r.y1 + (H - textHeight) / 2;
        break;
    }
    x = std::max<int>(x, r.x1);
    y = std::max<int>(y, r.y1);
    if (x < 0 || y < 0)
        return; // a rectangle that starts off the screen
    LCD_WriteString(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(W),
                    static_cast<uint16_t>(H), text, font, rgb565(m_color), rgb565(m_bgcolor),
                    static_cast<uint8_t>(s), cursorIndex);
}

PowerOnState::Registration Touchscreen::m_drawingPowerOn(PowerOnState::Stage::Gui, "TouchscreenDrawing",
                                                         []
                                                         {
                                                             m_color = 0;
                                                             m_bgcolor = 0;
                                                             m_pFont = nullptr;
                                                             m_colorStack.clear();
                                                             m_bgcolorStack.clear();
                                                             m_fontStack.clear();
                                                         });
