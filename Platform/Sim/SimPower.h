// Power state of the simulated core, for tests and the control API.
#pragma once

#include <cstdint>

namespace Sim::Power
{
// True while the core waits in sleep mode.
bool coreSleeping();
// How often the core entered sleep mode since the board was configured.
uint64_t sleepEntries();
} // namespace Sim::Power
