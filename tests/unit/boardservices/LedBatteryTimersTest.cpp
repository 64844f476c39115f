#include "Application/BatteryMonitor.h"
#include "Application/HwSettingsBattery.h"
#include "BaseSystem/Adc.h"
#include "BaseSystem/BusyTimer.h"
#include "BaseSystem/Clock.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/Led.h"
#include "BaseSystem/Restart.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/WatchdogTimer.h"
#include "BoardPeripherals.h"
#include "BoardServicesFixture.h"
#include "HalTick.h"
#include "SimAdc.h"
#include "SimGpio.h"
#include "SimIwdg.h"
#include "SimTimers.h"
#include "SimUart.h"

#include <vector>

namespace
{
// --- status LED -------------------------------------------------------------------------------

using LedTest = BoardServicesTest;

TEST_F(LedTest, TableRisesFromDarkToHalfScaleThroughTheTellingEntries)
{
    for (unsigned n = 0; n <= 8; ++n)
        EXPECT_EQ(LED::pwmTable[n], 0) << n;
    EXPECT_GT(LED::pwmTable[9], 0);
    for (unsigned n = 1; n < 256; ++n)
        EXPECT_GE(LED::pwmTable[n], LED::pwmTable[n - 1]) << n;
    EXPECT_EQ(LED::pwmTable[16], 7);
    EXPECT_EQ(LED::pwmTable[64], 496);
    EXPECT_EQ(LED::pwmTable[128], 4058);
    EXPECT_EQ(LED::pwmTable[192], 13867);
    EXPECT_EQ(LED::pwmTable[255], 32767);
}

TEST_F(LedTest, InitStartsTheDarkPwm)
{
    ledInit();
    EXPECT_TRUE(Sim::Timers::running(Peripheral::TIM3));
    EXPECT_TRUE(Sim::Timers::outputStarted(Peripheral::TIM3, 1));
    EXPECT_TRUE(Sim::Timers::complementaryStarted(Peripheral::TIM3, 1));
    EXPECT_EQ(Sim::Timers::prescaler(Peripheral::TIM3), 1u); // 72 MHz / 30 MHz - 1
    EXPECT_EQ(Sim::Timers::period(Peripheral::TIM3), 0xFFFFu);
    EXPECT_EQ(Sim::Led::compare(), 0xFFFFu);
    EXPECT_TRUE(Sim::Led::dark());
    LED::setBrightness(128);
    EXPECT_EQ(Sim::Led::compare(), 0xFFFFu - 4058);
    EXPECT_FALSE(Sim::Led::dark());
}

TEST_F(LedTest, BreathesUpAndDownInEightMillisecondSteps)
{
    ledInit();
    std::vector<uint32_t> seen;
    for (int i = 0; i < 2 * 255 + 2; ++i)
    {
        advanceMs(8);
        LED::pulsate();
        seen.push_back(Sim::Led::compare());
        LED::pulsate(); // no time has passed: no step
        ASSERT_EQ(Sim::Led::compare(), seen.back());
    }
    std::vector<uint32_t> expected;
    for (unsigned n = 2; n <= 255; ++n)
        expected.push_back(0xFFFFu - LED::pwmTable[n]);
    expected.push_back(0x8000); // 255 again, turning
    for (unsigned n = 254; n >= 1; --n)
        expected.push_back(0xFFFFu - LED::pwmTable[n]);
    expected.push_back(0xFFFF); // 0 becomes 1: dark, turning
    expected.push_back(0xFFFFu - LED::pwmTable[2]);
    expected.push_back(0xFFFFu - LED::pwmTable[3]);
    EXPECT_EQ(seen, expected);
}

// --- battery ----------------------------------------------------------------------------------

class BatteryTest : public BoardServicesTest
{
protected:
    void SetUp() override
    {
        BoardServicesTest::SetUp();
        bringUpLikeMain();
        HWSETTINGS::initializeBattery();
        HWSETTINGS::startBattery();
    }
    // The time the simulated ADC takes for n samples.
    static double samplesMs(int n)
    {
        return n * static_cast<double>(Sim::Adc::kMinConversionIntervalNs) / 1e6;
    }
    // Main-loop passes every millisecond for ms.
    void runLoop(double ms)
    {
        for (double t = 0; t < ms; t += 1)
        {
            advanceMs(1);
            WatchdogTimer::Refresh();
            APPLICATION::loopfunctions();
        }
    }
};

TEST_F(BatteryTest, ReadsTheMeanOfTheLastFiftySamplesThroughTheDivider)
{
    EXPECT_EQ(HWSETTINGS::getVbattery(), 0.0) << "history starts empty";
    Sim::Battery::setVolts(3.7);
    runLoop(samplesMs(60));
    EXPECT_NEAR(HWSETTINGS::getVbattery(), 3.7, 0.002);
    Sim::Battery::setVolts(3.2);
    runLoop(samplesMs(25)); // half the history holds the new value
    EXPECT_NEAR(HWSETTINGS::getVbattery(), 3.45, 0.03);
    runLoop(samplesMs(30));
    EXPECT_NEAR(HWSETTINGS::getVbattery(), 3.2, 0.002);
}

TEST_F(BatteryTest, StoppedConverterKeepsTheLastReading)
{
    Sim::Battery::setVolts(3.7);
    runLoop(samplesMs(60));
    HWSETTINGS::stopBattery();
    Sim::Battery::setVolts(2.0);
    runLoop(samplesMs(60));
    EXPECT_NEAR(HWSETTINGS::getVbattery(), 3.7, 0.002);
    EXPECT_FALSE(Sim::Adc::running(Peripheral::ADC1));
}

struct BatteryCase
{
    double volts;
    bool low;
};

class BatteryLowTest : public BatteryTest, public ::testing::WithParamInterface<BatteryCase>
{
};

TEST_P(BatteryLowTest, IsSignalledAtTheTenSecondCheck)
{
    Sim::Battery::setVolts(GetParam().volts);
    runLoop(10000);
    EXPECT_EQ(Error::Count(), 0) << "no check before 10 s of uptime";
    runLoop(2);
    if (GetParam().low)
    {
        ASSERT_EQ(Error::Count(), 1);
        EXPECT_CONTAINS(Error::Next(), "-310");
    }
    else
    {
        EXPECT_EQ(Error::Count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Volts, BatteryLowTest,
                         ::testing::Values(BatteryCase{2.99, true}, BatteryCase{3.00, false},
                                           BatteryCase{3.7, false}, BatteryCase{1.0, true}));

TEST_F(BatteryTest, LowBatteryIsCheckedAgainEveryTenSeconds)
{
    Sim::Battery::setVolts(2.9);
    runLoop(10001);
    ASSERT_EQ(Error::Count(), 1);
    EXPECT_CONTAINS(Error::Next(), "Battery low");
    runLoop(9990);
    EXPECT_EQ(Error::Count(), 0);
    runLoop(20);
    EXPECT_EQ(Error::Count(), 1);
}

TEST_F(BatteryTest, ChannelsOutsideTheScanReadZero)
{
    Adc extra(&hadc1, 4); // the same handle: the newest object takes the interrupt
    EXPECT_EQ(extra.readVoltage(1), 0.0);
    EXPECT_EQ(extra.readVoltage(-1), 0.0);
}

// --- busy timer and pet timer -----------------------------------------------------------------

struct PassCase
{
    double passMs;
    bool busy;
};

class BusyTimerTest : public BoardServicesTest, public ::testing::WithParamInterface<PassCase>
{
};

TEST_P(BusyTimerTest, FlagsAPassLongerThanThePeriod)
{
    bringUpLikeMain();
    BUSYTIMER::init(0.5); // 5000 counts of 1/8571 s: 0.583 s
    run(GetParam().passMs);
    EXPECT_EQ(BUSYTIMER::busystate, GetParam().busy);
    BUSYTIMER::init(0.5);
    EXPECT_FALSE(BUSYTIMER::busystate);
}

INSTANTIATE_TEST_SUITE_P(Passes, BusyTimerTest,
                         ::testing::Values(PassCase{10, false}, PassCase{580, false}, PassCase{600, true},
                                           PassCase{5000, true}));

TEST_F(BoardServicesTest, EveryRearmCountsThePeriodFromTheStart)
{
    bringUpLikeMain();
    BUSYTIMER::init(0.5);
    for (int pass = 0; pass < 4; ++pass)
    {
        run(400);
        EXPECT_FALSE(BUSYTIMER::busystate) << "pass " << pass;
        BUSYTIMER::init(0.5);
    }
    run(600);
    EXPECT_TRUE(BUSYTIMER::busystate);
    BUSYTIMER::init(0.5); // after the one pulse has run out
    run(400);
    EXPECT_FALSE(BUSYTIMER::busystate);
    run(200);
    EXPECT_TRUE(BUSYTIMER::busystate);

    // Asleep the timer stands still; awake again it counts a whole period.
    BUSYTIMER::init(0.5);
    BUSYTIMER::stop();
    run(1000);
    EXPECT_FALSE(BUSYTIMER::busystate);
    BUSYTIMER::start();
    run(400);
    BUSYTIMER::init(0.5);
    run(400);
    EXPECT_FALSE(BUSYTIMER::busystate);

    // Another period is configured anew.
    BUSYTIMER::init(0.1); // 1000 counts: 0.117 s
    run(150);
    EXPECT_TRUE(BUSYTIMER::busystate);
    BUSYTIMER::init(0.5);
    run(400);
    EXPECT_FALSE(BUSYTIMER::busystate);
}

TEST_F(BoardServicesTest, BusyIndicationIsClearedByTheNextRearm)
{
    bringUpLikeMain();
    BUSYTIMER::init(0.5);
    run(600);
    BUSYTIMER::busySignalled = true;
    ErrorButton::setBusyState(true);
    BUSYTIMER::init(0.5);
    EXPECT_FALSE(ErrorButton::busyState());
    EXPECT_FALSE(BUSYTIMER::busySignalled);
}

TEST_F(BoardServicesTest, PetTimerRefreshesTheWatchdogEveryFiveAndAHalfSecondsOnlyWhileStarted)
{
    bringUpLikeMain();
    WatchdogPetTimer::init(5.0);
    const uint64_t before = Sim::Iwdg::refreshes();
    run(10000);
    EXPECT_EQ(Sim::Iwdg::refreshes(), before) << "prepared, not started";
    WatchdogPetTimer::start();
    run(5833); // 50000 counts at 72 MHz / 8400
    EXPECT_EQ(Sim::Iwdg::refreshes(), before);
    run(1);
    EXPECT_EQ(Sim::Iwdg::refreshes(), before + 1);
    WatchdogPetTimer::stop();
    run(20000);
    EXPECT_EQ(Sim::Iwdg::refreshes(), before + 1);
}

// --- watchdog ---------------------------------------------------------------------------------

using WatchdogTest = BoardServicesTest;

TEST_F(WatchdogTest, RefreshKeepsTheBoardAliveAndResetsExactlyAtTheEndOfThePeriod)
{
    restartBoard(true);
    EXPECT_EXIT(
        {
            MX_IWDG_Init(); // prescaler code 6: 32.768 s
            for (int i = 0; i < 10; ++i)
            {
                HAL_Delay(30000);
                WatchdogTimer::Refresh();
            }
            WatchdogTimer::Init(); // 16.384 s from now
            const uint64_t armed = Sim::nowNs();
            Sim::setResetHandler(
                [armed](Sim::ResetCause cause)
                {
                    std::fprintf(stderr, "%s reset after %llu us\n", Sim::resetCauseName(cause),
                                 static_cast<unsigned long long>((Sim::nowNs() - armed) / 1000));
                });
            for (;;)
                HAL_Delay(1000);
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus), "watchdog reset after 16384000 us");
    restartBoard(true);
    EXPECT_TRUE(WatchdogTimer::GetResetFlag());
    WatchdogTimer::ClearResetFlag();
    EXPECT_FALSE(WatchdogTimer::GetResetFlag());
}

TEST_F(WatchdogTest, DisabledRefreshLetsItReset)
{
    EXPECT_EXIT(
        {
            MX_IWDG_Init();
            WatchdogTimer::m_EnableRefresh = false;
            for (;;)
            {
                HAL_Delay(1000);
                WatchdogTimer::Refresh();
            }
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus), "board reset \\(watchdog\\)");
}

// --- restart and bootloader -------------------------------------------------------------------

using RestartTest = BoardServicesTest;

TEST_F(RestartTest, RestartIsASoftwareReset)
{
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    EXPECT_EXIT(Restart(), ::testing::ExitedWithCode(Sim::kResetExitStatus),
                "Restart\r\n.*board reset \\(software\\)");
    EXPECT_EQ(Sim::readLastReset(stateDir().string()), Sim::ResetCause::Software);
    restartBoard(true);
    EXPECT_FALSE(WatchdogTimer::GetResetFlag());
}

TEST_F(RestartTest, BootloaderResetsWithPB9HeldHighAndTheNextStartSaysSo)
{
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    EXPECT_EXIT(
        {
            const uint64_t t0 = Sim::nowNs();
            Sim::setResetHandler(
                [t0](Sim::ResetCause cause)
                {
                    std::fprintf(stderr, "%s reset, PB9 %d, after %llu ms\n", Sim::resetCauseName(cause),
                                 Sim::Gpio::level(GPIOB, 9),
                                 static_cast<unsigned long long>((Sim::nowNs() - t0) / 1'000'000));
                });
            Bootloader();
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus),
        "Bootloader\r\n.*bootloader reset, PB9 1, after 100 ms");
    restartBoard(true);
    EXPECT_EQ(Sim::lastReset(), Sim::ResetCause::Bootloader);
    MX_USART3_UART_Init(); // the first seam call of the new start
    EXPECT_CONTAINS(takeTrace(), "entered the bootloader");
    restartBoard(true);
    EXPECT_EQ(Sim::lastReset(), std::nullopt) << "said once";
}

// --- free-running clock -----------------------------------------------------------------------

TEST_F(BoardServicesTest, ClockExtendsTheCounterAcrossItsWraps)
{
    clockInit();
    const uint64_t t0 = clockGetCurrentTime();
    for (int i = 0; i < 20; ++i) // 200 s: three wraps of the 59.65 s counter
    {
        advanceMs(10000);
        clockUpdate();
    }
    EXPECT_NEAR(clockGetDifftimeMs(clockGetCurrentTime(), t0), 200000.0, 0.001);
    EXPECT_GT(clockGetCurrentTime(), uint64_t(3) << 32);
}
} // namespace
