#include "BaseSystem/StmAssert.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Scratchpad.h"
#include "BaseSystem/Trace.h"
#include "HalCortex.h"

namespace StmAssert
{
bool bEnable = true;
volatile unsigned long faultLoopTurns = 0;

namespace
{
// Assertions on, as after a reset. (faultLoopTurns only counts, for tests that watch a fault loop.)
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "StmAssert", [] { bEnable = true; });
} // namespace

void fail(const char* function, int line, const char* message, ERRH_NO code)
{
    if (!bEnable)
        return;
    TraceTrace(3, "Assert: %s (%d): %s", function ? function : "", line, message ? message : "");
    TraceFlushMessageQueue();
    _Error_Handler(code);
}
} // namespace StmAssert

void _Error_Handler(int code)
{
    TraceTrace(3, "Error_Handler (0x%04x)", static_cast<unsigned>(code) & 0xFFFFu);
    TraceFlushMessageQueue();
    ScratchpadWriteNumber(Scratchpad::kNumberFaultCode, static_cast<uint32_t>(code));
    Hal::enableInterrupts();
    for (;;)
    {
        StmAssert::faultLoopTurns = StmAssert::faultLoopTurns + 1;
        Hal::faultLoopSpin(); // interrupts keep being served; the watchdog ends this
    }
}

void Error_Handler()
{
    Hal::disableInterrupts();
    for (;;)
        StmAssert::faultLoopTurns = StmAssert::faultLoopTurns + 1;
}
