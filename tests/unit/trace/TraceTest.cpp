#include "BaseSystem/Trace.h"
#include "BaseSystem/Clock.h"
#include "BaseSystem/Scratchpad.h"
#include "BaseSystem/SerialNumber.h"
#include "BaseSystem/StmAssert.h"
#include "FirmwareTest.h"
#include "HalRtc.h"
#include "SimBoard.h"
#include "SimUart.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

namespace
{
class TraceTest : public FirmwareTest
{
};

TEST_F(TraceTest, LineCarriesTimeStampsAndEndsInCrLf)
{
    TraceInit();
    advanceMs(12.5);
    TraceTrace(5, "Open USBTMC %d", 2);
    EXPECT_EQ(takeTrace(), "    12.50 ms (   12.50 ms)  Open USBTMC 2\r\n");
}

// The time stamps are formatted without printf's floating point, and must read exactly as it would.
TEST_F(TraceTest, TimeStampsReadAsPrintfWouldWriteThem)
{
    TraceInit();
    const uint64_t start = clockGetCurrentTime();
    uint64_t last = start;
    auto check = [&](uint64_t ns)
    {
        Sim::advanceNs(ns);
        const uint64_t now = clockGetCurrentTime();
        TraceTrace(5, "x");
        char expected[64];
        std::snprintf(expected, sizeof expected, "%9.2f ms (%8.2f ms)  x\r\n", clockGetDifftimeMs(now, start),
                      std::min(clockGetDifftimeMs(now, last), 9999.999));
        last = now;
        EXPECT_EQ(takeTrace(), expected) << ns;
    };
    // Steps in ns: ties of the second decimal (5 us, 15 us), odd ticks, long gaps, gaps at the
    // limit of 9999.999 ms (under, at and over it).
    for (const uint64_t ns :
         {5'000ull, 10'000ull, 15'000ull, 1ull, 7'000'013ull, 123'456'789ull, 4'999ull, 5'001ull, 25'000ull,
          9'999'995'000ull, 86'400'000'000'000ull, 3'333ull, 9'998'999'986ull, 9'999'000'000ull,
          9'999'004'999ull, 9'999'999'000ull, 9'999'999'014ull, 10'000'000'000ull})
        check(ns);

    // A total that just fills the nine characters of its field (999999.99 ms), then one that is
    // wider; the clock is read at least once per wrap of its 32-bit counter on the way there.
    const uint64_t sinceStart = static_cast<uint64_t>(clockGetDifftimeMs(clockGetCurrentTime(), start) * 1e6);
    ASSERT_LT(sinceStart, 999'999'990'000ull);
    for (uint64_t left = 999'999'990'000ull - sinceStart; left > 0;)
    {
        const uint64_t step = std::min<uint64_t>(left, 30'000'000'000ull);
        Sim::advanceNs(step);
        clockUpdate();
        left -= step;
    }
    check(0);
    check(10'000);
}

// Plain conversions are formatted by the trace itself, the others by printf: both read the same.
TEST_F(TraceTest, MessagesReadAsPrintfWouldWriteThem)
{
    Trace::ColorsEnabled = false;
    std::string expected;
    char text[128];
#define TRACE_BOTH(...)                                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        TraceTrace(5, __VA_ARGS__);                                                                          \
        std::snprintf(text, sizeof text, __VA_ARGS__);                                                       \
        expected += text;                                                                                    \
        expected += "\r\n";                                                                                  \
    } while (false)
    TRACE_BOTH("%s%d: <%s>", "CDC", 1, "*IDN?");
    TRACE_BOTH("%d %i %u %ld %lu %li", -2147483647 - 1, 0, 4294967295u, -9000000000l, 18446744073709551615ul,
               7l);
    TRACE_BOTH("100%% %c|%s|", 'x', "");
    TRACE_BOTH("%5d|%-4s|%x|%.3s|%08.3f", 42, "ab", 255u, "abcdef", 3.14159);
#undef TRACE_BOTH
    std::string bodies;
    const std::string out = takeTrace();
    for (size_t at = 0; at < out.size();)
    {
        const size_t end = out.find('\n', at) + 1;
        bodies += out.substr(at + 28, end - at - 28); // after the time stamps
        at = end;
    }
    EXPECT_EQ(bodies, expected);
}

TEST_F(TraceTest, ErrorsAreRedAndHighlightsCyan)
{
    TraceInit();
    TraceTrace(3, "broken");
    TraceTrace(4, "notable");
    EXPECT_EQ(takeTrace(), "     0.00 ms (    0.00 ms)  \x1b[1;31mbroken\x1b[0m\r\n"
                           "     0.00 ms (    0.00 ms)  \x1b[36mnotable\x1b[0m\r\n");
    Trace::ColorsEnabled = false;
    TraceTrace(3, "plain");
    EXPECT_EQ(takeTrace(), "     0.00 ms (    0.00 ms)  plain\r\n");
}

TEST_F(TraceTest, LevelFiltersLines)
{
    Trace::Level = 3;
    for (unsigned level = 2; level <= 6; ++level)
        TraceTrace(level, "level %u", level);
    const std::string out = takeTrace();
    EXPECT_NE(out.find("level 2"), std::string::npos);
    EXPECT_NE(out.find("level 3"), std::string::npos);
    EXPECT_EQ(out.find("level 4"), std::string::npos);
    EXPECT_EQ(out.find("level 6"), std::string::npos);
}

TEST_F(TraceTest, DeltaIsLimitedToTenSeconds)
{
    TraceInit();
    TraceTrace(5, "first");
    advanceMs(12000);
    TraceTrace(5, "second");
    const std::string out = takeTrace();
    EXPECT_NE(out.find("12000.00 ms (10000.00 ms)  second"), std::string::npos) << out;
}

TEST_F(TraceTest, OverlongLineIsCutButKeepsItsEnd)
{
    Trace::ColorsEnabled = true;
    const std::string big(3000, 'x');
    TraceTrace(3, "%s", big.c_str());
    const std::string out = takeTrace();
    EXPECT_EQ(out.size(), Trace::kLineBufferSize - 1);
    EXPECT_TRUE(out.ends_with("xx\x1b[0m\r\n"));
}

TEST_F(TraceTest, PercentInArgumentsIsNotReinterpreted)
{
    TraceTrace(5, "%s", "100% %s %n");
    EXPECT_NE(takeTrace().find("100% %s %n\r\n"), std::string::npos);
}

TEST_F(TraceTest, TraceSettingsComeFromTheScratchpad)
{
    ScratchpadWriteNumber(Scratchpad::kNumberTraceLevel, 6);
    ScratchpadWriteBit(Scratchpad::kBitTraceFlush, 0);
    TraceTrace(6, "dropped: the settings load with the first line written");
    TraceTrace(5, "first");
    TraceTrace(6, "verbose");
    EXPECT_NE(takeTrace().find("verbose"), std::string::npos);
    EXPECT_FALSE(Trace::FlushQueueEnabled);
}

class ScratchpadTest : public FirmwareTest
{
};

TEST_F(ScratchpadTest, EmptyRegistersReadAsZero)
{
    EXPECT_FALSE(ScratchpadIsNumberValid(1));
    EXPECT_EQ(ScratchpadReadNumber(1, 0), 0u);
    EXPECT_EQ(ScratchpadReadBit(3, 1), 0u);
}

TEST_F(ScratchpadTest, ValuesSurviveAResetAndCopyZeroKeepsTheStartValue)
{
    restartBoard(true);
    ScratchpadWriteNumber(1, 7);
    ScratchpadWriteBit(3, 1);
    restartBoard(true); // RAM gone, backup domain kept
    EXPECT_EQ(ScratchpadReadNumber(1, 0), 7u);
    EXPECT_EQ(ScratchpadReadBit(3, 0), 1u);
    ScratchpadWriteNumber(1, 8);
    ScratchpadWriteBit(3, 0);
    EXPECT_EQ(ScratchpadReadNumber(1, 0), 7u);
    EXPECT_EQ(ScratchpadReadNumber(1, 1), 8u);
    EXPECT_EQ(ScratchpadReadBit(3, 0), 1u);
    EXPECT_EQ(ScratchpadReadBit(3, 1), 0u);
    EXPECT_EQ(Sim::backupRegister(0), Scratchpad::kMarker);
}

TEST_F(ScratchpadTest, OutOfRangeSlotsAreIgnored)
{
    ScratchpadWriteNumber(16, 5);
    ScratchpadWriteBit(32, 1);
    EXPECT_FALSE(ScratchpadIsNumberValid(16));
    EXPECT_EQ(ScratchpadReadNumber(99, 1), 0u);
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(Sim::backupRegister(i), 0u);
}

TEST_F(ScratchpadTest, WritesNeedBackupDomainAccessOnTheBoard)
{
    HAL_RTCEx_BKUPWrite(nullptr, 4, 123); // no write access enabled
    EXPECT_EQ(Sim::backupRegister(4), 0u);
}

struct SerialCase
{
    uint32_t combined;
    const char* expected;
};

class SerialNumberTest : public FirmwareTest, public ::testing::WithParamInterface<SerialCase>
{
};

TEST_P(SerialNumberTest, IsTheLastSixDigitsOfTheCombinedUniqueId)
{
    m_config.uniqueId = {0x5A5A5A5Au, 0x5A5A5A5Au ^ GetParam().combined, 0};
    restartBoard(false);
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    EXPECT_STREQ(serial, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialNumberTest,
                         ::testing::Values(SerialCase{1234567, "234567"}, SerialCase{42, "000042"},
                                           SerialCase{0, "000000"}, SerialCase{0xFFFFFFFFu, "967295"}),
                         [](const auto& info)
                         { return std::string("id_") + std::to_string(info.param.combined); });

class FaultTest : public FirmwareTest
{
};

TEST_F(FaultTest, ErrorHandlerRecordsItsCodeUntilTheWatchdogResets)
{
    restartBoard(true);
    EXPECT_EXIT(
        {
            // Stands in for the watchdog: resets the board 16 s after the stop.
            Sim::schedule(Sim::nowNs() + 16'000'000'000ull,
                          [] { Sim::reset(Sim::ResetCause::IndependentWatchdog); });
            _Error_Handler(10);
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus), "");
    restartBoard(true);
    EXPECT_EQ(ScratchpadReadNumber(Scratchpad::kNumberFaultCode, 0), 10u);
}

TEST_F(FaultTest, FailedAssertionTracesAndStops)
{
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    EXPECT_EXIT(
        {
            Sim::schedule(Sim::nowNs() + 1'000'000ull,
                          [] { Sim::reset(Sim::ResetCause::IndependentWatchdog); });
            StmAssert::Assert(false, "testTimer", 82, "Timer test FAILED", ERRH_TIMER_TEST);
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus),
        "Assert: testTimer \\(82\\): Timer test FAILED.*Error_Handler \\(0x000b\\)");
    restartBoard(true);
    EXPECT_EQ(ScratchpadReadNumber(Scratchpad::kNumberFaultCode, 0), 11u);
}

TEST_F(FaultTest, DisabledAssertionsDoNotStop)
{
    StmAssert::bEnable = false;
    StmAssert::Assert(false, "f", 1, "m", ERRH_TIMER_TEST);
    EXPECT_EQ(takeTrace(), "");
}
} // namespace
