// The 64-bit free-running clock: timer 5 at 72 MHz extended in software.
#pragma once

#include <cstdint>

void clockInit();
void clockUpdate();
uint64_t clockGetCurrentTime();
double clockGetDifftimeMs(uint64_t a, uint64_t b);
