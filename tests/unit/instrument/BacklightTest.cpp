#include "BaseSystem/GUI/Touchscreen.h"
#include "FirmwareTest.h"
#include "SimGpio.h"

namespace
{
class BacklightTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        Touchscreen::initBacklight();
    }
    static bool pinHigh() { return Sim::Gpio::level(GPIOB, 0); }
};

TEST_F(BacklightTest, TimesOutAfterTheStartupTimeoutAndATapRestartsIt)
{
    EXPECT_TRUE(pinHigh());
    advanceMs(120000);
    EXPECT_FALSE(Touchscreen::checkBacklight());
    advanceMs(1);
    EXPECT_TRUE(Touchscreen::checkBacklight());
    Touchscreen::noteTap();
    EXPECT_FALSE(Touchscreen::checkBacklight());

    Touchscreen::setBacklightOff();
    EXPECT_FALSE(pinHigh());
    EXPECT_FALSE(Touchscreen::checkBacklight()) << "already off";
    EXPECT_FALSE(Touchscreen::setBacklightOn());
    EXPECT_TRUE(pinHigh());
}

TEST_F(BacklightTest, NewTimeoutCountsFromWhenItIsSet)
{
    advanceMs(50000);
    Touchscreen::setBacklightTimeoutSeconds(60);
    advanceMs(60000);
    EXPECT_FALSE(Touchscreen::checkBacklight());
    advanceMs(1);
    EXPECT_TRUE(Touchscreen::checkBacklight());
}

TEST_F(BacklightTest, DisablingTheTimeoutSwitchesADarkBacklightOn)
{
    Touchscreen::setBacklightOff();
    Touchscreen::setBacklightTimeoutEnable(false);
    EXPECT_TRUE(pinHigh());
    EXPECT_TRUE(Touchscreen::isBacklightOn());
    advanceMs(1e6);
    EXPECT_FALSE(Touchscreen::checkBacklight());
}

TEST_F(BacklightTest, SleepDarkensAndWakeupRestartsTheTimeout)
{
    advanceMs(100000);
    Touchscreen::sleep();
    EXPECT_FALSE(pinHigh());
    EXPECT_TRUE(Touchscreen::isSleeping());
    Touchscreen::wakeup();
    EXPECT_TRUE(pinHigh());
    advanceMs(100000);
    EXPECT_FALSE(Touchscreen::checkBacklight());
}
} // namespace
