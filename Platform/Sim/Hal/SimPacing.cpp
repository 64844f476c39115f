// Pacing of the main loop: at most one pass per millisecond tick, idling on the host meanwhile.
#include "HalTick.h"
#include "SimBoard.h"
#include "SimPacing.h"

#include <atomic>
#include <chrono>

namespace
{
std::atomic<uint64_t> g_passes{0};
std::atomic<uint64_t> g_busyNs{0};
std::chrono::steady_clock::time_point g_passStart{};
bool g_inPass = false;
} // namespace

namespace Hal
{
void waitForNextTick()
{
    const auto hostNow = std::chrono::steady_clock::now();
    if (g_inPass)
        g_busyNs += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(hostNow - g_passStart).count());
    ++g_passes;

    constexpr uint64_t kTickNs = 1'000'000u;
    const uint64_t now = Sim::nowNs();
    // Fast mode too idles on the host clock: only delays jump ahead.
    Sim::idleUntilNs((now / kTickNs + 1) * kTickNs);

    g_inPass = true;
    g_passStart = std::chrono::steady_clock::now();
}
} // namespace Hal

namespace Sim::Pacing
{
Stats stats() { return {g_passes.load(), g_busyNs.load()}; }
} // namespace Sim::Pacing
