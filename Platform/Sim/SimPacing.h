// How the firmware's main loop runs on the simulated board: passes and the host time they take.
#pragma once

#include <cstdint>

namespace Sim::Pacing
{
struct Stats
{
    uint64_t passes = 0;    // main-loop passes completed
    uint64_t busyNs = 0;    // CPU time of the firmware thread inside passes (delays not counted)
    uint64_t idleWaits = 0; // host sleeps between passes that were tickless (nothing had come in for a while)
};
// Safe from any thread.
Stats stats();
} // namespace Sim::Pacing
