#include "LcdText.h"

#include "Ili9341.h"
#include "LcdDraw.h"

#include <algorithm>
#include <cstring>

namespace
{
// Glyph pixels gather here and go out by DMA when it is full or the glyph ends: a 24 x 24 glyph
// with its underline in one transfer.
constexpr unsigned kGlyphBufferPixels = 1026;

class GlyphBuffer
{
public:
    // Room for n more pixels, sending what has gathered when there is not.
    uint16_t* reserve(unsigned n)
    {
        if (m_used + n > kGlyphBufferPixels)
            flush();
        uint16_t* at = m_pixels + m_used;
        m_used += n;
        return at;
    }
    // The last n pixels appended once more.
    void repeatLast(unsigned n)
    {
        if (m_used + n > kGlyphBufferPixels)
        {
            // Send all but the last run, which moves to the front.
            const unsigned keep = m_used - n;
            Spi_transmitDma(reinterpret_cast<const uint8_t*>(m_pixels), static_cast<uint16_t>(keep * 2));
            std::memmove(m_pixels, m_pixels + keep, n * sizeof m_pixels[0]);
            m_used = n;
        }
        std::memcpy(m_pixels + m_used, m_pixels + m_used - n, n * sizeof m_pixels[0]);
        m_used += n;
    }
    void flush()
    {
        Spi_transmitDma(reinterpret_cast<const uint8_t*>(m_pixels), static_cast<uint16_t>(m_used * 2));
        m_used = 0;
    }

private:
    uint16_t m_pixels[kGlyphBufferPixels];
    unsigned m_used = 0;
};
GlyphBuffer g_glyph;
} // namespace

unsigned fontRowBits(const FontDef& font)
{
    const unsigned w = font.width;
    if (font.wordRows && w > 8 && w <= 16)
        return 16;
    if (font.wordRows && w > 24)
        return 32;
    return (w + 7) / 8 * 8;
}

uint32_t fontGlyphRow(const FontDef& font, unsigned char ch, unsigned row)
{
    // Codes outside the font have no glyph: reading one would run beyond its table.
    if (ch < 32 || ch - 32u >= font.glyphs || row >= font.height)
        return 0;
    const unsigned index = (ch - 32u) * font.height + row;
    const unsigned bits = fontRowBits(font);
    if (font.wordRows && bits == 16)
        return static_cast<const uint16_t*>(font.data)[index];
    if (font.wordRows && bits == 32)
        return static_cast<const uint32_t*>(font.data)[index];
    const unsigned bytes = bits / 8;
    const auto* p = static_cast<const uint8_t*>(font.data) + index * bytes;
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

void LCD_WriteChar(uint16_t x, uint16_t y, unsigned char ch, const FontDef& font, const uint16_t* fgRun,
                   const uint16_t* bgRun, uint8_t scale, bool cursor)
{
    const unsigned s = std::max<unsigned>(scale, 1);
    const unsigned w = font.width * s;
    const unsigned h = font.height * s + (cursor ? 1 : 0);
    // A glyph that would leave the screen is not drawn: the controller would not take its window.
    if (w == 0 || x + w > static_cast<unsigned>(LCD_WIDTH) || y + h > static_cast<unsigned>(LCD_HEIGHT))
        return;
    LCD_SetAddressWindow(x, y, static_cast<uint16_t>(x + w - 1), static_cast<uint16_t>(y + h - 1));
    LCD_BeginPixels();
    const uint32_t leftmost = 1u << (fontRowBits(font) - 1);
    for (unsigned row = 0; row < font.height; ++row)
    {
        const uint32_t bits = fontGlyphRow(font, ch, row);
        uint16_t* out = g_glyph.reserve(w);
        uint32_t mask = leftmost;
        for (unsigned px = 0; px < font.width; ++px, mask >>= 1)
            std::memcpy(out + px * s, (bits & mask) ? fgRun : bgRun, s * sizeof(uint16_t));
        for (unsigned copy = 1; copy < s; ++copy)
            g_glyph.repeatLast(w);
    }
    if (cursor)
        std::memcpy(g_glyph.reserve(w), fgRun, w * sizeof(uint16_t));
    g_glyph.flush();
    LCD_EndPixels();
}

void LCD_WriteString(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char* text, const FontDef& font,
                     uint16_t fg, uint16_t bg, uint8_t scale, int cursorIndex)
{
    if (!text)
        return;
    const unsigned s = std::max<unsigned>(scale, 1);
    // The background is looked up second: the lookup never gives away the buffer it returned
    // last, so the foreground run stays.
    const uint16_t* fgRun = getColorBuffer(fg).pixels;
    const uint16_t* bgRun = getColorBuffer(bg).pixels;
    const int cw = font.width * s;
    const int lh = font.height * s;
    const int right = x + w, bottom = y + h;
    int penX = x, penY = y;
    int index = 0;
    for (const char* c = text; *c; ++c)
    {
        const auto ch = static_cast<unsigned char>(*c);
        if (ch == '\n')
        {
            // A line that would end below the rectangle is not begun.
            penX = x;
            penY += lh;
            if (penY + lh > bottom)
                return;
            continue;
        }
        if (penX + cw >= right)
        {
            const int next = penY + lh;
            if (next + lh >= bottom)
                return;
            penX = x;
            penY = next;
            if (ch == ' ')
                continue; // a space at a wrap is swallowed
        }
        if (penX >= 0 && penY >= 0)
            LCD_WriteChar(static_cast<uint16_t>(penX), static_cast<uint16_t>(penY), ch, font, fgRun, bgRun,
                          static_cast<uint8_t>(s), index == cursorIndex);
        ++index;
        penX += cw;
    }
}
