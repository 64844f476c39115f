// The simulated board's UART output: written to a sink (standard error by default) and kept for
// tests and the control API.
#pragma once

#include "HalDef.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Sim::Uart
{
// Where the bytes of the trace port go; nullptr: nowhere.
void setSink(FILE* sink);
// Keeps every byte sent from now on until taken.
void setCapture(bool enabled);
std::string takeCaptured();
// The last complete lines sent (at most `count`), oldest first.
std::vector<std::string> recentLines(size_t count);
// Simulated transmit failure for fault tests: every transmit times out while set.
void setFailTransmit(bool fail);
} // namespace Sim::Uart
