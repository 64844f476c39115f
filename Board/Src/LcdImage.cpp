#include "LcdImage.h"

#include "Ili9341.h"

#include <algorithm>

namespace
{
uint16_t g_row[LCD_WIDTH];
} // namespace

void LCD_DrawRleImage(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const RleImage& image)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT || x + w > LCD_WIDTH || y + h > LCD_HEIGHT)
        return;
    // The window takes exactly the image's pixels, or the next window would not start afresh.
    if (w == 0 || h == 0 || w != image.columns || h != image.rows)
        return;
    LCD_SetAddressWindow(x, y, static_cast<uint16_t>(x + w - 1), static_cast<uint16_t>(y + h - 1));
    const uint8_t* pair = image.data;
    for (int row = 0; row < image.rows; ++row)
    {
        int filled = 0;
        while (filled < image.columns)
        {
            // Counts beyond the row are cut, so the row buffer cannot overflow.
            const int count = std::min<int>(pair[0], image.columns - filled);
            std::fill_n(g_row + filled, count, image.palette[pair[1]]);
            filled += count;
            pair += 2;
        }
        LCD_BeginPixels();
        Spi_transmitDma(reinterpret_cast<const uint8_t*>(g_row), static_cast<uint16_t>(image.columns * 2));
        LCD_EndPixels();
    }
}
