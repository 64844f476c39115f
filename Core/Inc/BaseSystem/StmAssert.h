// Assertions and the fault handlers: a programming error stops the firmware with a fault code
// that the next start reports.
#pragma once

// Fault codes kept in scratchpad number slot 2.
enum ERRH_NO : int
{
    ERRH_NONE = 0,
    ERRH_WATCHDOG_INIT = 5,
    ERRH_FIFO_OVERRUN = 6,
    ERRH_FIFO_USBTMC_OVERRUN = 7,
    ERRH_FIFO_UNDERRUN = 8,
    ERRH_FIFO_INDICES = 9,
    ERRH_BULK_HEADER = 10,
    ERRH_TIMER_TEST = 11,
    ERRH_LED_PWM_INIT = 12,
    ERRH_LED_PWM_START = 13,
    ERRH_SCPI = 14,          // broken invariant of the parameter store or the SCPI engine
    ERRH_CORE_FAULT = 15,    // a core fault or an interrupt without a handler
    ERRH_GUI = 16,           // broken invariant of the GUI framework (too many widgets)
    ERRH_RELAY_PATTERN = 20, // malformed relay pattern or digit
};

namespace StmAssert
{
extern bool bEnable;
// What a false condition leads to (when assertions are enabled): trace, flush, _Error_Handler.
void fail(const char* function, int line, const char* message, ERRH_NO code);
// Inline, so that a check that holds costs its comparison only: some run for every message.
inline void Assert(bool condition, const char* function, int line, const char* message, ERRH_NO code)
{
    if (!condition)
        fail(function, line, message, code);
}
} // namespace StmAssert

// Traces, records the code and stops with interrupts enabled until the watchdog resets.
[[noreturn]] void _Error_Handler(int code);
// Platform initialisation failure: interrupts off, stop until the watchdog resets.
[[noreturn]] void Error_Handler();

namespace StmAssert
{
// Counts the turns of the fault loops, so that a debugger (or the simulated board) sees that the
// core is parked there.
extern volatile unsigned long faultLoopTurns;
} // namespace StmAssert
