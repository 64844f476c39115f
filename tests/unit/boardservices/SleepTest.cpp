#include "Application/HwSettingsBattery.h"
#include "BaseSystem/BusyTimer.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/System.h"
#include "BaseSystem/WatchdogTimer.h"
#include "BoardServicesFixture.h"
#include "HalCortex.h"
#include "HalTick.h"
#include "SimAdc.h"
#include "SimGpio.h"
#include "SimIwdg.h"
#include "SimPower.h"
#include "SimTimers.h"

namespace
{
class SleepTest : public BoardServicesTest
{
protected:
    void SetUp() override
    {
        BoardServicesTest::SetUp();
        bringUpLikeMain();
        WatchdogTimer::Init();
        HWSETTINGS::initializeBattery();
        HWSETTINGS::startBattery();
        HAL_NVIC_EnableIRQ(OTG_FS_IRQn); // the USB interrupt, unmasked at the end of the start
        SYSTEM::init(HWSETTINGS::startBattery, HWSETTINGS::stopBattery);
        WatchdogPetTimer::init(5.0);
        BUSYTIMER::init(0.5);
        takeTrace();
    }

    void touch()
    {
        Sim::Gpio::driveInput(kTouchPort, kTouchPin, false); // the line is active low
        Sim::Gpio::driveInput(kTouchPort, kTouchPin, true);
    }
};

struct Snapshot
{
    bool taken = false;
    bool adcRunning, ledDark, usbUnmasked, petRunning, busyRunning, coreSleeping, systemSleeping, backlight;
    uint64_t refreshes;
};

Snapshot snapshot()
{
    Snapshot s;
    s.taken = true;
    s.adcRunning = Sim::Adc::running(Peripheral::ADC1);
    s.ledDark = Sim::Led::dark();
    s.usbUnmasked = Sim::irqEnabled(OTG_FS_IRQn);
    s.petRunning = Sim::Timers::running(Peripheral::TIM6);
    s.busyRunning = Sim::Timers::running(Peripheral::TIM13);
    s.coreSleeping = Sim::Power::coreSleeping();
    s.systemSleeping = SYSTEM::isSleeping();
    s.backlight = Touchscreen::isBacklightOn();
    s.refreshes = Sim::Iwdg::refreshes();
    return s;
}

using SleepTimerTest = BoardServicesTest;

TEST_F(SleepTimerTest, ExpiresOnlyWhenEnabled)
{
    SYSTEM::setSleepTimeMs(300000);
    advanceMs(400000);
    EXPECT_FALSE(SYSTEM::checkSleepTimer()); // disabled by default
    SYSTEM::enableSleepTimer(true);          // renews the deadline
    advanceMs(299999);
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
    advanceMs(2);
    EXPECT_TRUE(SYSTEM::checkSleepTimer());
    SYSTEM::restartSleepTimer();
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
    SYSTEM::enableSleepTimer(false);
    advanceMs(400000);
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
}

TEST_F(SleepTimerTest, SurvivesTheWrapOfTheTick)
{
    // Just before the 32-bit millisecond tick wraps (49.7 days), the deadline lies beyond it.
    advanceMs(4294967295.0 - 1000.0 - HAL_GetTick());
    SYSTEM::setSleepTimeMs(300000);
    SYSTEM::enableSleepTimer(true);
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
    advanceMs(299000);
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
    advanceMs(2000);
    EXPECT_TRUE(SYSTEM::checkSleepTimer());
}

TEST_F(SleepTest, AsleepEverythingIsQuietAndATouchWakesTheUnit)
{
    SYSTEM::setSleepTimeMs(300000);
    SYSTEM::enableSleepTimer(true);
    // Main-loop passes, each refreshing the watchdog, until the sleep timer runs out.
    unsigned passes = 0;
    while (!SYSTEM::checkSleepTimer() && passes < 10000)
    {
        advanceMs(100);
        WatchdogTimer::Refresh();
        ++passes;
    }
    EXPECT_EQ(passes, 3001u);
    const uint64_t asleepAt = Sim::nowNs();

    Snapshot during;
    bool nestedSleepReturned = false;
    // Two minutes asleep: far beyond the watchdog period, kept fed by the pet timer. A USB
    // interrupt without a command (bus events) and the pet timer's own interrupts must not end
    // the sleep.
    at(1000, [] { Sim::raiseIrq(OTG_FS_IRQn); });
    at(60000,
       [&]
       {
           during = snapshot();
           SYSTEM::sleep(); // already asleep: returns at once
           nestedSleepReturned = true;
       });
    at(120000, [&] { touch(); });

    const uint64_t refreshesBefore = Sim::Iwdg::refreshes();
    SYSTEM::sleep(); // returns after the touch

    ASSERT_TRUE(during.taken);
    EXPECT_TRUE(nestedSleepReturned);
    EXPECT_TRUE(during.systemSleeping);
    EXPECT_TRUE(during.coreSleeping);
    EXPECT_FALSE(during.adcRunning);
    EXPECT_TRUE(during.ledDark);
    EXPECT_TRUE(during.usbUnmasked) << "a command must be able to wake the unit";
    EXPECT_TRUE(during.petRunning);
    EXPECT_FALSE(during.busyRunning);
    EXPECT_FALSE(during.backlight);
    EXPECT_GE(during.refreshes - refreshesBefore, 10u); // every ~5.8 s
    EXPECT_GE(Sim::nowNs() - asleepAt, 120'000ull * 1'000'000);

    // Awake again: everything back, the sleep timer renewed.
    EXPECT_FALSE(SYSTEM::isSleeping());
    EXPECT_TRUE(Sim::Adc::running(Peripheral::ADC1));
    EXPECT_TRUE(Sim::irqEnabled(OTG_FS_IRQn));
    EXPECT_FALSE(Sim::Timers::running(Peripheral::TIM6));
    EXPECT_TRUE(Sim::Timers::running(Peripheral::TIM13));
    EXPECT_TRUE(Touchscreen::isBacklightOn());
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
    const std::string out = takeTrace();
    EXPECT_CONTAINS(out, "going to sleep\r\n");
    EXPECT_CONTAINS(out, "waking up\r\n");
    EXPECT_LT(out.find("going to sleep"), out.find("waking up"));
}

TEST_F(SleepTest, TouchWhileAwakeDoesNotCutTheNextSleepShort)
{
    touch();
    advanceMs(1);
    bool stillAsleep = false;
    at(30000, [&] { stillAsleep = SYSTEM::isSleeping(); });
    at(31000, [&] { touch(); });
    SYSTEM::sleep();
    EXPECT_TRUE(stillAsleep);
}

TEST_F(SleepTest, ThePetTimerIsNeededToSurviveTheSleep)
{
    restartBoard(true);
    EXPECT_EXIT(
        {
            bringUpLikeMain();
            WatchdogTimer::Init();
            SYSTEM::init(nullptr, nullptr);
            WatchdogPetTimer::init(5.0);
            WatchdogTimer::m_EnableRefresh = false; // the pet timer's refreshes go nowhere
            SYSTEM::sleep();
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus), "board reset \\(watchdog\\)");
}
} // namespace
