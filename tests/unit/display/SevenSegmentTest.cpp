// The seven-segment readout: text to cells, and the partial redraw.
#include "DisplayFixture.h"

#include "BaseSystem/GUI/Touchscreen.h"
#include "LcdDraw.h"
#include "SimIli9341.h"

#include <cstring>

namespace
{
constexpr uint16_t kGreen = 0x3666, kBlack = 0x0000;

class SevenSegmentTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        Touchscreen::setColor(kGreen);
        Touchscreen::setBackgroundColor(kBlack);
        Touchscreen::fill();
    }
    static Touchscreen::Draw7NumberDesc desc(const char* format, uint8_t thickness = 4)
    {
        Touchscreen::Draw7NumberDesc d;
        d.x = 10;
        d.y = 80;
        d.thickness = thickness;
        std::strcpy(d.format, format);
        return d;
    }
};

TEST_F(SevenSegmentTest, TrailingZerosAndAPointWithNothingAfterItGo)
{
    const int pitch = 11 * 4 + 8;
    struct Case
    {
        double value;
        const char* shown;
        int cells;
    } cases[] = {{12.50, "12.5", 3}, {10.00, "10", 2}, {-3.25, "-3.25", 4}, {0.0, "0", 1}};
    for (const Case& c : cases)
    {
        Touchscreen::Draw7NumberDesc d = desc("%5.2f");
        const Touchscreen::rect r = Touchscreen::draw7Number(c.value, d);
        EXPECT_STREQ(d.shown, c.shown);
        EXPECT_EQ(r.x2 - r.x1, c.cells * pitch) << c.shown;
        EXPECT_EQ(r.y2 - r.y1, 21 * 4 + 14);
    }
}

TEST_F(SevenSegmentTest, MeasuringDrawsNothing)
{
    Touchscreen::Draw7NumberDesc d = desc("%5.2f");
    const uint64_t before = spiBytes();
    Touchscreen::draw7Number(12.5, d, true);
    EXPECT_EQ(spiBytes(), before);
    EXPECT_STREQ(d.shown, "");
}

TEST_F(SevenSegmentTest, TheReadoutLooksLikeSevenSegmentDigits)
{
    Touchscreen::Draw7NumberDesc d = desc("% 8.2f");
    d.x = 4;
    Touchscreen::draw7Number(1234.56, d);
    Touchscreen::Draw7NumberDesc small = desc("%5.2f", 2);
    small.y = 10;
    small.selected = 1;
    Touchscreen::draw7Number(-9.81, small);
    expectReference("sevensegment");
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

// Over the previous number the partial redraw leaves exactly the picture a full redraw makes, for
// a digit that changes and for a change of every digit. A change of length or of the place of the
// point redraws in full: the cells move.
TEST_F(SevenSegmentTest, PartialRedrawEqualsFullRedraw)
{
    const struct
    {
        double from, to;
        bool partial;
    } cases[] = {
        {12.345, 12.346, true}, {8888.888, 1111.111, true}, {19.999, 20.0, false}, {1.25, 1250, false}};
    for (const auto& c : cases)
    {
        Touchscreen::fill();
        Touchscreen::Draw7NumberDesc fresh = desc("% 8.3f");
        const uint64_t before = spiBytes();
        Touchscreen::draw7Number(c.to, fresh);
        const uint64_t fullBytes = spiBytes() - before;
        const std::vector<uint16_t> full = Sim::Ili9341::frameMemory();

        Touchscreen::fill();
        Touchscreen::Draw7NumberDesc d = desc("% 8.3f");
        Touchscreen::draw7Number(c.from, d);
        const uint64_t before2 = spiBytes();
        Touchscreen::draw7Number(c.to, d);
        const uint64_t redrawBytes = spiBytes() - before2;
        if (c.partial)
        {
            EXPECT_TRUE(full == Sim::Ili9341::frameMemory()) << c.from << " -> " << c.to;
            EXPECT_LT(redrawBytes, fullBytes) << c.from << " -> " << c.to;
        }
        else
        {
            EXPECT_EQ(redrawBytes, fullBytes) << c.from << " -> " << c.to << " is drawn whole";
        }
    }
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(SevenSegmentTest, OneChangedDigitCostsAFractionOfTheWholeNumber)
{
    Touchscreen::Draw7NumberDesc d = desc("% 8.3f");
    const uint64_t before = spiBytes();
    Touchscreen::draw7Number(12.345, d);
    const uint64_t full = spiBytes() - before;
    const uint64_t before2 = spiBytes();
    Touchscreen::draw7Number(12.346, d);
    EXPECT_LT((spiBytes() - before2) * 5, full);
}

TEST_F(SevenSegmentTest, TheSelectedDigitIsUnderlinedAndStaysWithinTheNumber)
{
    Touchscreen::Draw7NumberDesc d = desc("%5.2f", 2);
    d.selected = 7; // more than the number has
    Touchscreen::draw7Number(12.5, d);
    EXPECT_EQ(d.selected, 0) << "at most n - 3";
    const int pitch = 11 * 2 + 8;
    // The bar under the rightmost cell (index n - 1 - 0 = 2) in the foreground colour.
    EXPECT_EQ(count(10 + 2 * pitch, 80 + 20 * 2 + 14, 10 + 2 * pitch + 9 * 2 + 3, 80 + 21 * 2 + 13, kGreen),
              (9 * 2 + 4) * 2);
}
} // namespace
