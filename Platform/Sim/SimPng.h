// PNG images of the simulated board's panel, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Sim::Png
{
// RGB565 pixels, row by row, as an 8-bit RGB PNG.
std::string encodeRgb565(const std::vector<uint16_t>& pixels, int width, int height);

// A PNG read back as 8-bit RGB, three bytes per pixel; false when it is not a PNG libpng reads.
bool decodeRgb(const std::string& png, std::vector<uint8_t>& rgb, int& width, int& height);

// The 8-bit channels an RGB565 value shows (each channel's top bits repeated into its low bits).
inline void rgb565ToRgb(uint16_t v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const unsigned r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
    r = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
    g = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
    b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
}
} // namespace Sim::Png
