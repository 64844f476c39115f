// Timers. Timer 5 is the 32-bit free-running counter of the board clock; the firmware reads it
// directly rather than through a handle.
#pragma once

#include "HalDef.h"

namespace Hal
{
inline constexpr uint32_t kFreeRunningCounterHz = 72'000'000;

// Enables timer 5 with prescaler 0 and starts it counting up from 0.
void freeRunningCounterStart();
uint32_t freeRunningCounterRead();
} // namespace Hal
