#include "BaseSystem/BoardServicesStart.h"
#include "BaseSystem/Restart.h"
#include "BaseSystem/Scratchpad.h"
#include "BaseSystem/SerialNumber.h"
#include "BaseSystem/StmAssert.h"
#include "BoardPeripherals.h"
#include "BoardServicesFixture.h"
#include "HalCortex.h"
#include "HalIwdg.h"
#include "HalTick.h"
#include "SimIwdg.h"
#include "SimTimers.h"
#include "SimUart.h"

#include <functional>

namespace
{
const char* const kRed = "\x1b[1;31m";
const char* const kReset = "\x1b[0m";

class StartUpTest : public BoardServicesTest
{
protected:
    // One start of the firmware as far as the board services go.
    std::string start()
    {
        restartBoard(true);
        takeTrace();
        MX_IWDG_Init();
        StartBoardServices();
        return takeTrace();
    }

    // Runs a start, then whatever ends it, in a child process that ends in a reset.
    void startAndEnd(std::function<void()> end, Sim::TimeMode mode = Sim::TimeMode::Manual)
    {
        m_config.timeMode = mode;
        restartBoard(true);
        EXPECT_EXIT(
            {
                MX_IWDG_Init();
                StartBoardServices();
                end();
            },
            ::testing::ExitedWithCode(Sim::kResetExitStatus), "board reset");
        m_config.timeMode = Sim::TimeMode::Manual;
    }

    static void hang()
    {
        for (;;)
            HAL_Delay(1000); // waits, but never refreshes the watchdog
    }
};

TEST_F(StartUpTest, PrintsBannerIdentityAndACleanRestartRecord)
{
    const std::string out = start();
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    EXPECT_CONTAINS(out, std::string("VELIR-") + serial + ", FW-Version: 1.4.2,   \r\n");
    EXPECT_CONTAINS(out, "Restart:  0,   \r\n\n");
    EXPECT_LACKS(out, "Error:");
    EXPECT_LACKS(out, "Watchdog reset");
    EXPECT_CONTAINS(out, "Timer test passed\r\n");
    // Every line feed of the banner goes out as CR LF.
    const std::string banner = out.substr(0, out.find("VELIR-"));
    for (size_t i = banner.find('\n'); i != std::string::npos; i = banner.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && banner[i - 1] == '\r') << "bare line feed at " << i;
    // The watchdog now runs with its start-up period: 4096 × 128 / 32 kHz.
    EXPECT_EQ(Sim::Iwdg::prescalerCode(), IWDG_PRESCALER_128);
    EXPECT_EQ(Sim::Iwdg::periodNs(), 16'384'000'000ull);
    EXPECT_TRUE(Sim::Iwdg::debugFreeze());
}

struct ResetCase
{
    const char* name;
    uint32_t countBefore;
    bool skipFlag; // scratchpad flag bit 3 set before the reset
    bool byWatchdog;
    int countAfter;
};

class RestartRecordTest : public StartUpTest, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(RestartRecordTest, CountsWatchdogResetsOnly)
{
    const ResetCase& c = GetParam();
    startAndEnd(
        [&]
        {
            ScratchpadWriteNumber(Scratchpad::kNumberRestartCounter, c.countBefore);
            if (c.skipFlag)
                ScratchpadWriteBit(3, 1);
            if (c.byWatchdog)
                hang();
            Restart();
        });
    const std::string out = start();
    char expected[32];
    std::snprintf(expected, sizeof expected, "Restart: %2d,   \r\n\n", c.countAfter);
    EXPECT_CONTAINS(out, expected);
    if (c.byWatchdog)
        EXPECT_CONTAINS(out, std::string(kRed) + "Watchdog reset" + kReset + "\r\n");
    else
        EXPECT_LACKS(out, "Watchdog reset");
    EXPECT_EQ(ScratchpadReadBit(3, 1), 0u); // the skip flag is used once
    EXPECT_EQ(Sim::resetFlags(), 0u);       // and the reset cause is cleared

    // The next start after a plain power-up of the same board counts nothing more.
    const std::string again = start();
    std::snprintf(expected, sizeof expected, "Restart: %2d,   ", c.countAfter);
    EXPECT_CONTAINS(again, expected);
    EXPECT_LACKS(again, "Watchdog reset");
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartRecordTest,
                         ::testing::Values(ResetCase{"Watchdog", 0, false, true, 1},
                                           ResetCase{"WatchdogAfterFour", 4, false, true, 5},
                                           ResetCase{"Software", 0, false, false, 0},
                                           ResetCase{"WatchdogWithSkipFlag", 0, true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, SkipFlagSuppressesOnlyTheNextCount)
{
    startAndEnd(
        []
        {
            ScratchpadWriteBit(3, 1);
            hang();
        });
    startAndEnd(hang);
    EXPECT_CONTAINS(start(), "Restart:  1,   ");
}

TEST_F(StartUpTest, FaultCodeIsReportedInRedOnceAfterTheWatchdogEndsTheStop)
{
    // Fast mode: the stopped firmware is reset at once rather than after 16 s.
    startAndEnd([] { _Error_Handler(10); }, Sim::TimeMode::Fast);
    const std::string first = start();
    EXPECT_CONTAINS(first, std::string("Restart:  1,   ,   ") + kRed + "Error: 0x000a" + kReset + "\r\n\n");
    EXPECT_CONTAINS(first, "Watchdog reset");
    EXPECT_LACKS(start(), "Error:");
}

TEST_F(StartUpTest, CoreFaultReportedByThePlatformIsRecordedForTheNextStart)
{
    // The target's fault handler reports the registers itself, hands over the exception (3, a
    // hard fault) and stops until the watchdog resets.
    startAndEnd(
        []
        {
            HAL_CoreFaultCallback(3);
            hang();
        },
        Sim::TimeMode::Fast);
    EXPECT_CONTAINS(start(), std::string(kRed) + "Error: 0x000f" + kReset);
}

TEST_F(StartUpTest, WatchdogEndsALoopThatCallsNothingWithInterruptsOff)
{
    startAndEnd([] { Error_Handler(); }, Sim::TimeMode::Fast);
    EXPECT_CONTAINS(start(), "Watchdog reset");
}

class RealTimeStopTest : public StartUpTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(RealTimeStopTest, StoppedCoreIsResetAfterTheWatchdogPeriod)
{
    const bool callsNothing = GetParam();
    m_config.timeMode = Sim::TimeMode::RealTime;
    restartBoard(true);
    EXPECT_EXIT(
        {
            // A short period keeps the test quick: 100 × 128 / 32 kHz = 0.4 s.
            IWDG_HandleTypeDef quick;
            quick.Instance = Peripheral::IWDG;
            quick.Init.Prescaler = IWDG_PRESCALER_128;
            quick.Init.Reload = 99;
            HAL_IWDG_Init(&quick);
            const uint64_t started = Sim::nowNs();
            Sim::setResetHandler(
                [started](Sim::ResetCause)
                { std::fprintf(stderr, "board reset after %.1f s\n", (Sim::nowNs() - started) / 1e9); });
            if (callsNothing)
                Error_Handler();
            _Error_Handler(10);
        },
        // Never before the period; a loaded host may be late with it, the test only needs "not never".
        ::testing::ExitedWithCode(Sim::kResetExitStatus), "board reset after (0\\.[4-9]|[1-9]\\.[0-9]) s");
}

INSTANTIATE_TEST_SUITE_P(Handlers, RealTimeStopTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LoopCallingNothing" : "FaultLoop"; });

class TimerSelfTestTolerance : public StartUpTest, public ::testing::WithParamInterface<double>
{
};

TEST_P(TimerSelfTestTolerance, PassesWithinOnePercent)
{
    restartBoard(true);
    Sim::Timers::setFreeRunningRate(GetParam());
    StartBoardServices();
    EXPECT_CONTAINS(takeTrace(), "Timer test passed");
}

INSTANTIATE_TEST_SUITE_P(Rates, TimerSelfTestTolerance, ::testing::Values(1.0, 1.009, 0.991));

class TimerSelfTestFailure : public StartUpTest, public ::testing::WithParamInterface<double>
{
};

TEST_P(TimerSelfTestFailure, StopsWithFaultElevenReportedAtTheNextStart)
{
    const double rate = GetParam();
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    EXPECT_EXIT(
        {
            MX_IWDG_Init();
            Sim::Timers::setFreeRunningRate(rate);
            StartBoardServices();
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus),
        "Assert: testTimer \\(82\\): Timer test FAILED.*Error_Handler \\(0x000b\\).*board reset "
        "\\(watchdog\\)");
    EXPECT_CONTAINS(start(), std::string(kRed) + "Error: 0x000b" + kReset);
}

INSTANTIATE_TEST_SUITE_P(Rates, TimerSelfTestFailure, ::testing::Values(1.02, 0.98, 1.011));

class TimerSelfTestModes : public StartUpTest, public ::testing::WithParamInterface<Sim::TimeMode>
{
};

TEST_P(TimerSelfTestModes, PassesInEveryTimeMode)
{
    m_config.timeMode = GetParam();
    restartBoard(true);
    StartBoardServices();
    EXPECT_CONTAINS(takeTrace(), "Timer test passed");
}

INSTANTIATE_TEST_SUITE_P(Modes, TimerSelfTestModes,
                         ::testing::Values(Sim::TimeMode::Manual, Sim::TimeMode::Fast,
                                           Sim::TimeMode::RealTime));
} // namespace
