// The relay board as the front panel shows it, beyond /api/state: the wear of every relay and the
// last switching operations with the resistance at the terminals through each of them.
#pragma once

#include "SimRelayBoard.h"

#include <cstdint>
#include <vector>

namespace Sim::RelayApi
{
// A switching operation: coil pulses that follow each other with less than kOperationGapNs
// between the end of one and the start of the next (the firmware pulses group after group).
inline constexpr uint64_t kOperationGapNs = 30'000'000;

struct Operation
{
    uint64_t startNs = 0;
    uint64_t endNs = 0; // 0 while a coil is still energised
    unsigned pulses = 0;
    unsigned moves = 0;
    unsigned invalidPulses = 0;
};

// The operations in a coil log (in the order of their start), oldest first.
std::vector<Operation> operations(const std::vector<RelayBoard::CoilPulse>& log);

void registerRoutes();
} // namespace Sim::RelayApi
