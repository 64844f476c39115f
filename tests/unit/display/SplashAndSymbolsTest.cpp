// The start-up picture and the icon font.
#include "DisplayFixture.h"

#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/Startup.h"
#include "Fonts.h"
#include "LcdDraw.h"
#include "LcdImage.h"
#include "LcdText.h"
#include "SimIli9341.h"
#include "VELIRRle.h"

namespace
{
using SplashTest = DisplayTest;

TEST_F(SplashTest, TheStreamHoldsWholeRowsInThePalette)
{
    ASSERT_EQ(RlePicture.rows, 240);
    ASSERT_EQ(RlePicture.columns, 320);
    const uint8_t* pair = RlePicture.data;
    for (int row = 0; row < RlePicture.rows; ++row)
    {
        int filled = 0;
        while (filled < RlePicture.columns)
        {
            ASSERT_LT(pair[1], 32) << "row " << row;
            filled += pair[0];
            pair += 2;
        }
        ASSERT_EQ(filled, RlePicture.columns) << "row " << row;
    }
}

TEST_F(SplashTest, TheSplashFillsTheScreen)
{
    APPLICATION::drawSplashscreen();
    expectReference("splash");
    // The name in near-white letters on a dark background.
    int light = 0;
    for (int y = 40; y <= 110; ++y)
        for (int x = 20; x <= 300; ++x)
            light += (px(x, y) >> 11) >= 28 && ((px(x, y) >> 5) & 63) >= 56 && (px(x, y) & 31) >= 28;
    EXPECT_GT(light, 3000);
    EXPECT_LT(px(160, 5) >> 11, 4) << "dark at the top";
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(SplashTest, AnImageThatDoesNotFitIsNotDrawn)
{
    const uint64_t before = spiBytes();
    LCD_DrawRleImage(1, 0, 320, 240, RlePicture);
    LCD_DrawRleImage(0, 0, 160, 240, RlePicture);
    EXPECT_EQ(spiBytes(), before);
}

TEST_F(SplashTest, TheIconsLookLikeWhatTheyStandFor)
{
    LCD_Fill_Color(0x0000);
    const uint16_t* ink = getColorBuffer(0xFFFF).pixels;
    const uint16_t* paper = getColorBuffer(0x2124).pixels;
    for (int i = 0; i < 14; ++i)
    {
        const auto ch = static_cast<unsigned char>(' ' + i);
        LCD_WriteChar(static_cast<uint16_t>(8 + (i % 7) * 45), static_cast<uint16_t>(4 + (i / 7) * 28), ch,
                      Symbols_24x24, ink, paper, 1, false);
        LCD_WriteChar(static_cast<uint16_t>(4 + (i % 6) * 52), static_cast<uint16_t>(64 + (i / 6) * 52), ch,
                      Symbols_24x24, ink, paper, 2, false);
    }
    expectReference("symbols");
    EXPECT_EQ(violations(), 0u) << violationTexts();
}
} // namespace
