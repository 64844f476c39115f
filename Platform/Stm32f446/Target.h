// What the target platform's drivers share: the clock tree in use, bounded waits, pin routing,
// the emulator probe and the polled report line of the fault paths.
#pragma once

#include "BoardMap.h"
#include "ClockTree.h"
#include "HalDef.h"

#include <cstdint>

namespace Target
{
// The clocks after the last successful clock configuration (16 MHz internal oscillator before).
const ClockTree::Clocks& clocks();
void setClocks(const ClockTree::Clocks& clocks);

// Restarts the millisecond tick at the current core clock.
void restartTick();

// True when the image runs in QEMU's STM32F4 board model rather than on the part. The probe reads
// the core's CPUID register: the part's Cortex-M4 is revision r0p1 (0x410FC241), QEMU's model
// reports r0p0 (0x410FC240). Reading CPUID has no side effect on either.
bool emulator();

// A time limit in milliseconds that expires even while interrupts are masked (the tick interrupt
// cannot count then; the SysTick wrap flag is polled instead).
class Deadline
{
public:
    explicit Deadline(uint32_t ms);
    bool expired();

private:
    uint32_t m_start;
    uint32_t m_ms;
    uint32_t m_polledTicks = 0;
};

// Waits until (reg & mask) == value or the deadline passes; true when the condition held.
bool waitFor(const volatile uint32_t& reg, uint32_t mask, uint32_t value, uint32_t timeoutMs);

// Port index 0 = A ... 7 = H of the seam's port.
unsigned portIndex(GpioPort port);
void enablePortClock(GpioPort port);
// Routes a pin to its peripheral: alternate function, push-pull or open drain, high speed.
void routePin(const BoardMap::AltPin& pin, bool openDrain = false, bool pullUp = false);

// Writes text on the trace UART by polling, configuring the UART first if it is not running.
// Used where the firmware's trace cannot be: the fault handler and a failing clock start.
void reportText(const char* text);
void reportHex(const char* label, uint32_t value);
void reportDecimal(const char* label, uint32_t value);

// Bytes the heap has taken from the C library's _sbrk so far.
uint32_t heapInUse();

// Masks every interrupt around a register sequence that an interrupt handler also runs;
// leaveCritical restores the state enterCritical returned.
uint32_t enterCritical();
void leaveCritical(uint32_t state);
} // namespace Target
