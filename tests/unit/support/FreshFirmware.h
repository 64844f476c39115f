// The firmware's process-wide state as a reset leaves it, on a freshly configured simulated board:
// what every unit test and every fuzz input starts from. EEPROM and relays are left as they are
// (they outlive a reset).
#pragma once

#include "SimBoard.h"

#include <cstdio>

// traceSink receives the trace port (nullptr: nowhere); captureTrace keeps it for takeCaptured().
void restartFirmwareState(const Sim::BoardConfig& config, std::FILE* traceSink, bool captureTrace);
