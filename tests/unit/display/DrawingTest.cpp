// The drawing primitives and the facade's colours, looked at in the panel's frame memory.
#include "DisplayFixture.h"

#include "BaseSystem/GUI/Touchscreen.h"
#include "Ili9341.h"
#include "LcdDraw.h"

namespace
{
constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF, kBlack = 0x0000;

using DrawingTest = DisplayTest;

TEST_F(DrawingTest, FullFillSendsThePixelsAndOnlyAHandfulOfCommandBytes)
{
    const uint64_t before = spiBytes();
    LCD_Fill_Color(kBlue);
    const uint64_t sent = spiBytes() - before;
    EXPECT_EQ(count(0, 0, 319, 239, kBlue), 320 * 240);
    EXPECT_GE(sent, 153600u);
    EXPECT_LE(sent, 153600u + 11u) << "two ranges of four bytes, their commands and the memory write";
}

TEST_F(DrawingTest, RectanglesAreClippedAtTheRightAndBottomEdges)
{
    LCD_Fill_Color(kBlack);
    LCD_DrawFilledRectangle(319, 100, 10, 5, kRed);
    EXPECT_EQ(count(319, 100, 319, 104, kRed), 5) << "exactly one column";
    EXPECT_EQ(count(0, 0, 318, 239, kRed), 0);
    LCD_DrawFilledRectangle(10, 239, 5, 10, kGreen);
    EXPECT_EQ(count(10, 239, 14, 239, kGreen), 5) << "exactly one row";

    const uint64_t before = spiBytes();
    LCD_DrawFilledRectangle(320, 10, 10, 10, kWhite);
    LCD_DrawFilledRectangle(10, 240, 10, 10, kWhite);
    LCD_DrawFilledRectangle(10, 10, 0, 10, kWhite);
    EXPECT_EQ(spiBytes(), before) << "off the screen or empty: not a byte";
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(DrawingTest, TheSameWindowAgainSendsOnlyPixels)
{
    LCD_DrawFilledRectangle(40, 40, 20, 10, kRed);
    const uint64_t before = spiBytes();
    LCD_DrawFilledRectangle(40, 40, 20, 10, kGreen);
    EXPECT_EQ(spiBytes() - before, 20u * 10u * 2u);
    EXPECT_EQ(count(40, 40, 59, 49, kGreen), 200);
    // A new width sends the column range again; the page range stays.
    const uint64_t before2 = spiBytes();
    LCD_DrawFilledRectangle(40, 40, 21, 10, kBlue);
    EXPECT_EQ(spiBytes() - before2, 21u * 10u * 2u + 5u + 1u);
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(DrawingTest, LinesClipToTheScreenAtEveryEdge)
{
    LCD_Fill_Color(kBlack);
    LCD_DrawLine(-100, -100, 500, 500, kWhite); // a diagonal far beyond two corners
    LCD_DrawLine(-20, 239, 400, 239, kRed);     // along the bottom row, both ends off
    LCD_DrawLine(319, -5, 319, 300, kGreen);    // along the last column
    EXPECT_EQ(count(0, 239, 318, 239, kRed), 319);
    EXPECT_EQ(count(319, 0, 319, 239, kGreen), 240);
    for (int i = 0; i < 239; ++i)
        ASSERT_EQ(px(i, i), kWhite) << i;
    EXPECT_EQ(count(0, 0, 318, 238, kWhite), 239) << "one pixel per column";
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(DrawingTest, ShapesAtTheCornersDrawWhatIsOnTheScreen)
{
    LCD_Fill_Color(kBlack);
    LCD_DrawFilledCircle(0, 0, 20, kRed);
    LCD_DrawFilledCircle(319, 239, 20, kGreen);
    LCD_DrawFilledRoundRect(-10, 200, 60, 260, 8, kBlue);
    LCD_DrawFilledTriangle(300, 10, 330, 60, 250, -20, kWhite);
    EXPECT_EQ(px(0, 0), kRed);
    EXPECT_EQ(px(19, 0), kRed);
    EXPECT_EQ(px(14, 14), kRed);
    EXPECT_EQ(px(16, 16), kBlack) << "outside the circle";
    EXPECT_EQ(px(319, 239), kGreen);
    EXPECT_EQ(px(0, 239), kBlue);
    EXPECT_EQ(px(59, 239), kBlue);
    EXPECT_EQ(px(60, 220), kBlack);
    EXPECT_EQ(px(300, 10), kWhite);
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(DrawingTest, EveryPrimitiveAtTheEdgesLooksAsItShould)
{
    Touchscreen::setBackgroundColor(0x18E3);
    Touchscreen::fill();
    Touchscreen::setColor(0xFD20);
    Touchscreen::drawFilledRoundRect({10, 10, 110, 60}, 10);
    Touchscreen::drawFilledRoundRect({250, 200, 330, 250}, 12); // past the corner
    Touchscreen::setColor(0x07FF);
    Touchscreen::drawFilledCircle(160, 120, 40);
    Touchscreen::drawFilledCircle(319, 0, 25);
    Touchscreen::setColor(0xF81F);
    Touchscreen::drawFilledRectangle({300, 100, 330, 130});
    LCD_DrawFilledTriangle(20, 230, 120, 150, 140, 239, 0xFFE0);
    LCD_DrawLine(0, 80, 319, 200, kWhite);
    LCD_DrawLine(0, 239, 319, 239, kRed);
    LCD_DrawLine(319, 0, 319, 239, kGreen);
    expectReference("primitives");
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(DrawingTest, TheFourthColourTakesTheLeastRecentlyUsedBuffer)
{
    advanceMs(10);
    getColorBuffer(kRed);
    advanceMs(1);
    getColorBuffer(kGreen);
    advanceMs(1);
    getColorBuffer(kBlue);
    advanceMs(1);
    getColorBuffer(kRed); // found again: now the most recent
    advanceMs(1);
    ColorBuffer& white = getColorBuffer(kWhite);
    EXPECT_EQ(&white, &getColorBuffer(kWhite)) << "the last one is found at once";
    int red = 0, green = 0, blue = 0;
    for (const ColorBuffer& b : ColorBufferCache)
    {
        red += b.color == kRed;
        green += b.color == kGreen;
        blue += b.color == kBlue;
    }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 0) << "green was used least recently";
    EXPECT_EQ(blue, 1);
    EXPECT_EQ(white.pixels[0], toWireOrder(kWhite));
}

TEST_F(DrawingTest, ALookupWithinOneTickNeverTakesTheBufferReturnedLast)
{
    // Three colours in the same millisecond, then a fourth: the one returned just before must
    // survive, or text would be drawn in its own background colour.
    getColorBuffer(kRed);
    getColorBuffer(kGreen);
    const ColorBuffer& fg = getColorBuffer(kBlue);
    getColorBuffer(kWhite);
    EXPECT_EQ(fg.color, kBlue);
}

TEST_F(DrawingTest, ColourGuardsNestAndRestore)
{
    Touchscreen::setColor(1);
    Touchscreen::setBackgroundColor(2);
    {
        Touchscreen::ColorCache outer(10);
        Touchscreen::BgColorCache bg(20);
        {
            Touchscreen::ColorCache inner(11);
            EXPECT_EQ(Touchscreen::getColor(), 11u);
        }
        EXPECT_EQ(Touchscreen::getColor(), 10u);
        EXPECT_EQ(Touchscreen::getBackgroundColor(), 20u);
    }
    EXPECT_EQ(Touchscreen::getColor(), 1u);
    EXPECT_EQ(Touchscreen::getBackgroundColor(), 2u);
}
} // namespace
