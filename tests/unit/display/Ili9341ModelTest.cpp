// The controller model takes what the driver sends as a real ILI9341 would, and records what one
// would refuse: a wrong driver is caught, never drawn.
#include "DisplayFixture.h"

#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalGpio.h"
#include "Ili9341.h"
#include "LcdDraw.h"
#include "SimIli9341.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace
{
// Bytes on the wires with nothing of the driver in between.
void line(const BoardMap::Pin& pin, bool high)
{
    HAL_GPIO_WritePin(pin.port, pin.mask(), high ? GPIO_PIN_SET : GPIO_PIN_RESET);
}
void send(bool data, std::initializer_list<uint8_t> bytes)
{
    line(BoardMap::Display::kDataCommand, data);
    line(BoardMap::Display::kChipSelect, false);
    for (uint8_t b : bytes)
        HAL_SPI_Transmit(&hspi2, &b, 1, 10);
    line(BoardMap::Display::kChipSelect, true);
}
void command(uint8_t c, std::initializer_list<uint8_t> params = {})
{
    send(false, {c});
    if (params.size())
        send(true, params);
}
void window(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    command(0x2A, {uint8_t(x0 >> 8), uint8_t(x0), uint8_t(x1 >> 8), uint8_t(x1)});
    command(0x2B, {uint8_t(y0 >> 8), uint8_t(y0), uint8_t(y1 >> 8), uint8_t(y1)});
}
void pixels(std::initializer_list<uint16_t> values)
{
    for (uint16_t v : values)
        send(true, {uint8_t(v >> 8), uint8_t(v)});
}

using ModelTest = DisplayTest;

TEST_F(ModelTest, TheDriversInitialisationLeavesItAwakeOnAndInLandscape)
{
    const Sim::Ili9341::Status s = Sim::Ili9341::status();
    EXPECT_FALSE(s.inReset);
    EXPECT_FALSE(s.asleep);
    EXPECT_TRUE(s.displayOn);
    EXPECT_TRUE(s.backlight);
    EXPECT_EQ(s.memoryAccess, 0x28);
    EXPECT_EQ(s.pixelFormat, 0x55);
}

TEST_F(ModelTest, MemoryWriteFillsTheWindowHighByteFirstAndWrapsToItsStart)
{
    window(10, 5, 11, 5);
    command(0x2C);
    pixels({0x1234, 0xF800, 0x07E0});
    EXPECT_EQ(px(10, 5), 0x07E0) << "the third pixel starts the window again";
    EXPECT_EQ(px(11, 5), 0xF800);
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

// The controller takes bytes, not transfers: parameters and pixels split anywhere within one
// selection, a pixel's two bytes in two transfers included, draw what one transfer draws.
TEST_F(ModelTest, ATransferSplitAnywhereDrawsTheSame)
{
    const uint8_t columns[] = {0x00, 20, 0x00, 22};
    const uint8_t pixelBytes[] = {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF};
    const auto inTwo = [](const uint8_t* bytes, size_t count, size_t split)
    {
        line(BoardMap::Display::kDataCommand, true);
        line(BoardMap::Display::kChipSelect, false);
        HAL_SPI_Transmit(&hspi2, bytes, static_cast<uint16_t>(split), 10);
        HAL_SPI_Transmit(&hspi2, bytes + split, static_cast<uint16_t>(count - split), 10);
        line(BoardMap::Display::kChipSelect, true);
    };
    for (size_t split : {sizeof pixelBytes, size_t{1}, size_t{3}, size_t{7}})
    {
        send(false, {0x2A});
        inTwo(columns, sizeof columns, 1);
        command(0x2B, {0x00, 30, 0x00, 31});
        command(0x2C);
        pixels({0, 0, 0, 0, 0, 0}); // the last picture away
        send(false, {0x2C});
        inTwo(pixelBytes, sizeof pixelBytes, split);
        const uint16_t expected[] = {0xF800, 0x07E0, 0x001F, 0x1234, 0xABCD, 0xFFFF};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(px(20 + i % 3, 30 + i / 3), expected[i]) << "split after " << split << ", pixel " << i;
    }
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

// A run of pixels in one transfer lands where the same pixels sent byte by byte land, in every
// orientation and mirroring, wrapping at the window's edge.
TEST_F(ModelTest, PixelsOfOneTransferLandWhereSinglePixelsDo)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 17; ++i) // more than the 5 x 3 window: it starts again at its first pixel
    {
        bytes.push_back(static_cast<uint8_t>(0x10 + i));
        bytes.push_back(static_cast<uint8_t>(0x80 + 3 * i));
    }
    for (uint8_t mad : {0x28, 0x48, 0x68, 0xE8, 0x20})
    {
        command(0x36, {mad});
        const auto draw = [&](bool whole)
        {
            window(7, 9, 11, 11);
            command(0x2C);
            for (int i = 0; i < 15; ++i)
                pixels({0xFFFF}); // what was there goes first
            send(false, {0x2C});
            line(BoardMap::Display::kDataCommand, true);
            line(BoardMap::Display::kChipSelect, false);
            if (whole)
                HAL_SPI_Transmit(&hspi2, bytes.data(), static_cast<uint16_t>(bytes.size()), 10);
            else
                for (uint8_t b : bytes)
                    HAL_SPI_Transmit(&hspi2, &b, 1, 10);
            line(BoardMap::Display::kChipSelect, true);
            return Sim::Ili9341::frameMemory();
        };
        const std::vector<uint16_t> single = draw(false);
        EXPECT_TRUE(draw(true) == single) << "memory access control 0x" << std::hex << int(mad);
    }
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(ModelTest, PortraitAddressingShowsTurnedAQuarter)
{
    command(0x36, {0x48}); // portrait, as the initialisation sets it first
    window(0, 0, 0, 0);
    command(0x2C);
    pixels({0xFFFF});
    EXPECT_EQ(px(0, 239), 0xFFFF) << "portrait's top left is the landscape bottom left";
}

// Each case runs after the driver's own initialisation, which drew nothing yet.
struct WrongDriver
{
    const char* name;
    std::function<void(DisplayTest&)> steps;
    const char* reported;
};

class ModelRefuses : public DisplayTest, public ::testing::WithParamInterface<WrongDriver>
{
};

TEST_P(ModelRefuses, WhatARealControllerWouldNotTake)
{
    const uint16_t before = px(0, 0);
    GetParam().steps(*this);
    EXPECT_GE(violations(), 1u);
    EXPECT_NE(violationTexts().find(GetParam().reported), std::string::npos) << violationTexts();
    EXPECT_EQ(px(0, 0), before) << "nothing of it is drawn";
}

const auto advance = [](double ms) { Sim::advanceNs(static_cast<uint64_t>(ms * 1e6)); };

INSTANTIATE_TEST_SUITE_P(Ili9341, ModelRefuses,
                         ::testing::Values(WrongDriver{"MemoryWriteWithoutAWindow",
                                                       [](DisplayTest&)
                                                       {
                                                           command(0x2C);
                                                           pixels({0xFFFF});
                                                       },
                                                       "without a column and page address"},
                                           WrongDriver{"PixelsWhileAsleep",
                                                       [](DisplayTest&)
                                                       {
                                                           window(0, 0, 0, 0);
                                                           command(0x10);
                                                           advance(10);
                                                           command(0x2C);
                                                           pixels({0xFFFF});
                                                       },
                                                       "while the controller sleeps"},
                                           WrongDriver{"CommandRightAfterSleepOut",
                                                       [](DisplayTest&)
                                                       {
                                                           command(0x10);
                                                           advance(130);
                                                           command(0x11);
                                                           window(0, 0, 0, 0);
                                                           command(0x2C);
                                                           pixels({0xFFFF});
                                                       },
                                                       "after Sleep In/Out"},
                                           WrongDriver{"SleepOutTooSoonAfterSleepIn",
                                                       [](DisplayTest&)
                                                       {
                                                           command(0x10);
                                                           advance(10);
                                                           command(0x11);
                                                       },
                                                       "Sleep Out"},
                                           WrongDriver{"CommandRightAfterAHardwareReset",
                                                       [](DisplayTest&)
                                                       {
                                                           line(BoardMap::Display::kReset, false);
                                                           advance(1);
                                                           line(BoardMap::Display::kReset, true);
                                                           window(0, 0, 0, 0);
                                                       },
                                                       "after a reset"},
                                           WrongDriver{"BytesWhileResetIsHeld",
                                                       [](DisplayTest&)
                                                       {
                                                           line(BoardMap::Display::kReset, false);
                                                           command(0x29);
                                                       },
                                                       "reset line is low"},
                                           WrongDriver{"ReversedColumnRange",
                                                       [](DisplayTest&)
                                                       {
                                                           window(100, 0, 50, 0);
                                                           command(0x2C);
                                                           pixels({0xFFFF});
                                                       },
                                                       "outside 0..319 or reversed"},
                                           WrongDriver{"ColumnBeyondTheLandscapeWidth",
                                                       [](DisplayTest&)
                                                       {
                                                           window(0, 0, 320, 0);
                                                           command(0x2C);
                                                           pixels({0xFFFF});
                                                       },
                                                       "outside 0..319"},
                                           WrongDriver{"DataWithoutACommand",
                                                       [](DisplayTest&)
                                                       {
                                                           command(0x29);
                                                           pixels({0xFFFF});
                                                       },
                                                       "takes 0 parameter bytes"},
                                           WrongDriver{"ColumnRangeCutOff",
                                                       [](DisplayTest&)
                                                       {
                                                           send(false, {0x2A});
                                                           send(true, {0x00, 0x00});
                                                           command(0x2C);
                                                           pixels({0xFFFF});
                                                       },
                                                       "cut off after 2 of 4"},
                                           WrongDriver{"UnknownCommand",
                                                       [](DisplayTest&) { command(0xFE, {0x01}); },
                                                       "unknown command 0xFE"}),
                         [](const ::testing::TestParamInfo<WrongDriver>& info)
                         { return std::string(info.param.name); });

TEST_F(ModelTest, SleepDarkensThePanelAndWakingDrawsAgainWhereItDrewBefore)
{
    LCD_DrawFilledRectangle(20, 20, 4, 4, 0xF800);
    LCD_Sleep();
    EXPECT_EQ(Sim::Ili9341::screen()[20 * 320 + 20], 0) << "asleep: dark";
    LCD_WakeUp();
    // The same window as before the sleep: the driver must open a new memory write for it.
    LCD_DrawFilledRectangle(20, 20, 4, 4, 0x001F);
    EXPECT_EQ(count(20, 20, 23, 23, 0x001F), 16);
    EXPECT_EQ(Sim::Ili9341::screen()[20 * 320 + 20], 0x001F);
    EXPECT_EQ(violations(), 0u) << violationTexts();
}

TEST_F(ModelTest, APictureTagChangesOnlyWithThePicture)
{
    const std::string before = Sim::Ili9341::screenTag();
    LCD_DrawFilledRectangle(0, 0, 10, 10, 0x1234);
    const std::string drawn = Sim::Ili9341::screenTag();
    EXPECT_NE(drawn, before);
    LCD_DrawFilledRectangle(0, 0, 10, 10, 0x1234);
    EXPECT_EQ(Sim::Ili9341::screenTag(), drawn) << "the same pixels again change nothing";
    HAL_GPIO_WritePin(BoardMap::Display::kBacklight.port, BoardMap::Display::kBacklight.mask(),
                      GPIO_PIN_RESET);
    EXPECT_EQ(Sim::Ili9341::screenTag(), "dark");
    EXPECT_EQ(Sim::Ili9341::memoryTag(), "m" + drawn.substr(1)) << "the memory is still the same";
}
} // namespace
