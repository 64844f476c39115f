// Reset and clock control.
#pragma once

#include "HalDef.h"

// The core clock in Hz (72 MHz once the clock configuration ran).
extern uint32_t SystemCoreClock;
