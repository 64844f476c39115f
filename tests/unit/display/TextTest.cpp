// Characters, strings and aligned text in the three fonts.
#include "DisplayFixture.h"

#include "BaseSystem/GUI/Touchscreen.h"
#include "Fonts.h"
#include "LcdDraw.h"
#include "LcdText.h"

namespace
{
constexpr uint16_t kInk = 0xFFFF, kPaper = 0x0010, kScreen = 0x0000;

class TextTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        LCD_Fill_Color(kScreen);
        Touchscreen::setColor(kInk);
        Touchscreen::setBackgroundColor(kPaper);
    }
    // The columns and rows that hold text pixels (ink or paper) inside the rectangle.
    struct Extent
    {
        int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
    };
    static Extent drawn(int x0, int y0, int x1, int y1)
    {
        Extent e;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (px(x, y) != kScreen)
                {
                    e.x0 = std::min(e.x0, x);
                    e.y0 = std::min(e.y0, y);
                    e.x1 = std::max(e.x1, x);
                    e.y1 = std::max(e.y1, y);
                }
        return e;
    }
};

TEST_F(TextTest, EachFontInEachAlignmentLooksRight)
{
    const struct
    {
        const FontDef* font;
        int16_t y;
    } rows[] = {{&Font_11x18, 0}, {&Font_NotoMono16x25, 30}};
    for (const auto& row : rows)
    {
        Touchscreen::FontCache font(row.font);
        Touchscreen::writeString({0, row.y, 106, int16_t(row.y + 28)}, "Left", Touchscreen::MiddleLeft,
                                 {2, 0});
        Touchscreen::writeString({107, row.y, 213, int16_t(row.y + 28)}, "Mid", Touchscreen::MiddleCenter);
        Touchscreen::writeString({214, row.y, 320, int16_t(row.y + 28)}, "Right", Touchscreen::MiddleRight,
                                 {2, 0});
    }
    {
        Touchscreen::FontCache font(&Font_11x18);
        Touchscreen::writeString({0, 62, 160, 120}, "top", 0x41, {3, 3});
        Touchscreen::writeString({160, 62, 320, 120}, "bottom", 0x14, {3, 3});
        Touchscreen::writeString({0, 125, 320, 185}, "a line that is long enough to wrap at the edge",
                                 Touchscreen::MiddleLeft);
        Touchscreen::writeString({0, 190, 200, 240}, "Ohm 1.5 k", Touchscreen::MiddleLeft, {0, 0}, 2, 2);
    }
    Touchscreen::FontCache font(&Font_NotoMono16x25);
    Touchscreen::writeString({200, 190, 320, 240}, "two\nlines", Touchscreen::MiddleCenter);
    expectReference("text");
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(TextTest, AlignmentPlacesTheTextByItsWidthAndTheOffset)
{
    Touchscreen::FontCache font(&Font_11x18);
    Touchscreen::writeString({10, 10, 110, 40}, "ab", Touchscreen::MiddleLeft, {4, 0});
    Extent e = drawn(0, 0, 319, 60);
    EXPECT_EQ(e.x0, 14);
    EXPECT_EQ(e.x1, 14 + 22 - 1);
    EXPECT_EQ(e.y0, 10 + (30 - 18) / 2);

    LCD_Fill_Color(kScreen);
    Touchscreen::writeString({10, 10, 110, 40}, "ab", Touchscreen::MiddleRight, {4, 0});
    e = drawn(0, 0, 319, 60);
    EXPECT_EQ(e.x1, 110 - 4 - 1 - 1) << "right: x2 - offset - width - 1 is where the text starts";

    LCD_Fill_Color(kScreen);
    Touchscreen::writeString({10, 10, 110, 40}, "ab", Touchscreen::MiddleCenter);
    e = drawn(0, 0, 319, 60);
    EXPECT_EQ(e.x0, 10 + (100 - 22) / 2);
}

TEST_F(TextTest, WrapSwallowsTheSpaceAtTheBreakAndCutsOffBelowTheRectangle)
{
    // Four characters fit a line of 50 pixels (the fifth would end on the edge, so it wraps).
    LCD_WriteString(0, 0, 50, 100, "abcd efgh ijkl mnop qrst", Font_11x18, kInk, kPaper, 1, -1);
    EXPECT_EQ(drawn(0, 0, 319, 17).x1, 43) << "four characters on the first line";
    EXPECT_EQ(drawn(0, 18, 319, 35).x0, 0) << "the second line starts at the left, no space first";
    EXPECT_EQ(drawn(0, 18, 319, 35).x1, 43);
    // Lines at 0, 18, 36, 54; the next at 72 would end at 90, within 100, but the rule keeps a
    // line's room below it: 72 + 18 >= 100 - 18 is not met, so it is drawn; at 90 it stops.
    EXPECT_EQ(drawn(0, 90, 319, 239).x1, -1) << "nothing below the rectangle";
}

TEST_F(TextTest, ANarrowRectangleDrawsNothing)
{
    Touchscreen::FontCache font(&Font_NotoMono16x25);
    const uint64_t before = spiBytes();
    Touchscreen::writeString({100, 100, 115, 140}, "x", Touchscreen::MiddleCenter);
    EXPECT_EQ(spiBytes(), before);
}

TEST_F(TextTest, CodesOutsideTheFontAreDrawnAsBlankCells)
{
    // Beyond '~', below ' ', and the upper half of the byte range: a blank cell, never bytes read
    // from beyond the glyph table.
    LCD_WriteString(0, 0, 320, 30,
                    "a\x7f\x01\xff"
                    "b",
                    Font_11x18, kInk, kPaper, 1, -1);
    EXPECT_EQ(count(11, 0, 43, 17, kPaper), 33 * 18) << "three blank cells";
    EXPECT_GT(count(44, 0, 54, 17, kInk), 0) << "the b after them";
    // The icon font has 14 glyphs: '.' is the first code beyond it.
    LCD_WriteChar(0, 40, '.', Symbols_24x24, getColorBuffer(kInk).pixels, getColorBuffer(kPaper).pixels, 1,
                  false);
    EXPECT_EQ(count(0, 40, 23, 63, kPaper), 24 * 24);
}

TEST_F(TextTest, AGlyphPastTheScreenEdgeIsNotDrawn)
{
    // A line feed leads below the bottom edge; the glyphs there are not drawn, nor the one that
    // would stick out on the right.
    LCD_WriteString(0, 220, 320, 100, "a\nb", Font_11x18, kInk, kPaper, 1, -1);
    LCD_WriteChar(315, 0, 'c', Font_11x18, getColorBuffer(kInk).pixels, getColorBuffer(kPaper).pixels, 1,
                  false);
    EXPECT_GT(count(0, 220, 10, 237, kInk), 0);
    EXPECT_EQ(count(0, 238, 319, 239, kInk) + count(0, 238, 319, 239, kPaper), 0);
    EXPECT_EQ(count(300, 0, 319, 17, kInk), 0);
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(TextTest, EveryScaleThatFitsDrawsWhole)
{
    // The glyph buffer holds about a thousand pixels; big scales send in several transfers.
    for (uint8_t scale : {1, 2, 5, 9})
    {
        LCD_Fill_Color(kScreen);
        LCD_WriteChar(0, 0, '#', Symbols_24x24, getColorBuffer(kInk).pixels, getColorBuffer(kPaper).pixels,
                      scale, true);
        const int size = 24 * scale;
        EXPECT_EQ(count(0, 0, size - 1, size, kInk) + count(0, 0, size - 1, size, kPaper), size * (size + 1))
            << "scale " << int(scale);
        EXPECT_EQ(count(0, size, size - 1, size, kInk), size) << "the underline, scale " << int(scale);
    }
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(TextTest, TheCursorUnderlinesTheCharacterAtItsIndex)
{
    LCD_WriteString(0, 0, 320, 40, "abc", Font_11x18, kInk, kPaper, 1, 1);
    EXPECT_EQ(count(11, 18, 21, 18, kInk), 11) << "under b";
    EXPECT_EQ(count(0, 18, 10, 18, kInk), 0);
}
} // namespace
