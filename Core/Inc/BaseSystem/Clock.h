// The 64-bit free-running clock: timer 5 at 72 MHz extended in software.
#pragma once

#include <cstdint>

void clockInit();
void clockUpdate();
uint64_t clockGetCurrentTime();
// The value read last (by this pass's clockUpdate() or later, in the main loop or an interrupt),
// without reading the counter again.
uint64_t clockLastRead();
double clockGetDifftimeMs(uint64_t a, uint64_t b);
