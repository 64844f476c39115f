// Pacing of the main loop: at most one pass per millisecond tick, idling on the host meanwhile.
#include "HalTick.h"
#include "SimBoard.h"

namespace Hal
{
void waitForNextTick()
{
    constexpr uint64_t kTickNs = 1'000'000u;
    const uint64_t now = Sim::nowNs();
    const uint64_t next = (now / kTickNs + 1) * kTickNs;
    // Fast mode too idles on the host clock: only delays jump ahead.
    Sim::idleUntilNs(next);
}
} // namespace Hal
