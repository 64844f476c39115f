#include "BaseSystem/BoardServicesStart.h"

#include "BaseSystem/Clock.h"
#include "BaseSystem/Identity.h"
#include "BaseSystem/Scratchpad.h"
#include "BaseSystem/SerialNumber.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/Trace.h"
#include "BaseSystem/Usb.h"
#include "BaseSystem/WatchdogTimer.h"
#include "HalTick.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr unsigned kTraceLevel = 2;
constexpr unsigned kBitSkipRestartCount = 3;
constexpr unsigned kBitUnused5 = 5;

const char* const kBanner = "\n"
                            " __     __ _____  _      ___  ____  \n"
                            " \\ \\   / /| ____|| |    |_ _||  _ \\ \n"
                            "  \\ \\ / / |  _|  | |     | | | |_) |\n"
                            "   \\ V /  | |___ | |___  | | |  _ < \n"
                            "    \\_/   |_____||_____||___||_| \\_\\\n"
                            "\n";
} // namespace

void StartPrintBanner()
{
    // Line by line, each line feed sent as carriage return + line feed.
    for (const char* p = kBanner; *p;)
    {
        const char* end = std::strchr(p, '\n');
        const int length = static_cast<int>(end ? end - p : std::strlen(p));
        TraceRaw(kTraceLevel, 1, "%.*s%s", length, p, end ? "\r\n" : "");
        p += length + (end ? 1 : 0);
    }
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    TraceRaw(kTraceLevel, 1, "%s, ", (std::string(getDeviceName()) + "-" + serial).c_str());
    TraceRaw(kTraceLevel, 1, "FW-Version: %s,   \r\n", getFWVersion());
}

void StartRestartRecord()
{
    uint32_t restart = ScratchpadReadNumber(Scratchpad::kNumberRestartCounter, 1);
    const bool wd = WatchdogTimer::GetResetFlag();
    const bool skip = ScratchpadReadBit(kBitSkipRestartCount, 0) != 0;
    ScratchpadWriteBit(kBitSkipRestartCount, 0);
    (void)ScratchpadReadBit(kBitUnused5, 0);
    ScratchpadWriteBit(kBitUnused5, 0);
    if (wd && !skip)
    {
        ++restart;
        ScratchpadWriteNumber(Scratchpad::kNumberRestartCounter, restart);
    }
    TraceRaw(kTraceLevel, 1, "Restart: %2d,   ", static_cast<int>(restart));
    const uint32_t error = ScratchpadReadNumber(Scratchpad::kNumberFaultCode, 1);
    if (error != 0)
        TraceRaw(kTraceLevel, 1, ",   \33[1;31mError: 0x%04x\33[0m", static_cast<unsigned>(error));
    TraceRaw(kTraceLevel, 1, "\r\n\n");
    ScratchpadWriteNumber(Scratchpad::kNumberFaultCode, 0);
    if (wd)
        TraceTrace(3, "Watchdog reset");
    WatchdogTimer::ClearResetFlag();
}

void testTimer()
{
    const uint64_t t0 = clockGetCurrentTime();
    HAL_Delay(100);
    const double d = clockGetDifftimeMs(clockGetCurrentTime(), t0);
    StmAssert::Assert(std::fabs(d - 100.0) / 100.0 < 0.01, "testTimer", 82, "Timer test FAILED",
                      ERRH_TIMER_TEST);
    TraceTrace(kTraceLevel, "Timer test passed");
}

void StartBoardServices()
{
    TraceInit();
    Usb::DisableIRQ();
    clockInit();
    StartPrintBanner();
    StartRestartRecord();
    testTimer();
    WatchdogTimer::Init();
}
