// The display side of the touch framework: a widget's undraw, and the display through a system
// sleep (dark and asleep while the system sleeps, its picture back after the touch that wakes it).
#include "BaseSystem/GUI/TouchMonitor.h"
#include "BaseSystem/GUI/Widget.h"
#include "BaseSystem/System.h"
#include "SimIli9341.h"
#include "TouchFixture.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kBlue = 0x001F;

bool all(const std::vector<uint16_t>& pixels, uint16_t colour)
{
    return std::all_of(pixels.begin(), pixels.end(), [=](uint16_t p) { return p == colour; });
}

using DisplaySleepTest = TouchTest;

TEST_F(DisplaySleepTest, UndrawFillsTheWidgetsRectangleInTheForegroundColour)
{
    class Plain : public Widget
    {
    public:
        Plain() : Widget(1, {10, 20, 30, 40}, nullptr) {}
        void draw() override {}
    } widget;
    Touchscreen::setColor(kBlue);
    Touchscreen::drawFilledRectangle(0, 0, 320, 240);
    Touchscreen::setColor(kRed);
    widget.undraw();
    const std::vector<uint16_t> frame = Sim::Ili9341::frameMemory();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
        {
            const bool inside = x >= 10 && x < 30 && y >= 20 && y < 40;
            ASSERT_EQ(frame[static_cast<size_t>(y * 320 + x)], inside ? kRed : kBlue) << x << ", " << y;
        }
}

TEST_F(DisplaySleepTest, AsleepThePanelIsDarkAndATouchBringsItsPictureBack)
{
    const uint64_t violationsBefore = Sim::Ili9341::status().violations;
    Touchscreen::setColor(kRed);
    Touchscreen::drawFilledRectangle(0, 0, 320, 240);
    TouchMonitor monitor;
    SYSTEM::setSleepTimeMs(1000);
    SYSTEM::enableSleepTimer(true);
    for (int ms = 0; ms < 1000; ++ms)
    {
        advanceMs(1);
        monitor.start();
    }

    Sim::Ili9341::Status asleep;
    bool dark = false;
    Sim::schedule(Sim::nowNs() + 1'000'000'000,
                  [&]
                  {
                      asleep = Sim::Ili9341::status();
                      dark = all(Sim::Ili9341::screen(), 0);
                  });
    Sim::schedule(Sim::nowNs() + 2'000'000'000, [] { Sim::Touch::startGesture(hold(160, 120, 100)); });
    advanceMs(1);
    EXPECT_EQ(monitor.start().screen, TouchMonitor::kScreensaverScreen); // returns after the wake-up

    EXPECT_TRUE(asleep.asleep);
    EXPECT_FALSE(asleep.backlight);
    EXPECT_TRUE(dark);
    const Sim::Ili9341::Status awake = Sim::Ili9341::status();
    EXPECT_FALSE(awake.asleep);
    EXPECT_TRUE(awake.backlight);
    EXPECT_TRUE(all(Sim::Ili9341::screen(), kRed));
    // Drawing goes on at once, and the controller takes all of it.
    Touchscreen::setColor(kBlue);
    Touchscreen::drawFilledRectangle(0, 0, 320, 240);
    EXPECT_TRUE(all(Sim::Ili9341::screen(), kBlue));
    EXPECT_EQ(Sim::Ili9341::status().violations, violationsBefore);
}
} // namespace
