// Pacing of the main loop: at most one pass per millisecond tick, idling on the host meanwhile.
#include "SimPacing.h"
#include "HalTick.h"
#include "SimBoard.h"

#include <atomic>
#include <ctime>

namespace
{
std::atomic<uint64_t> g_passes{0};
std::atomic<uint64_t> g_busyNs{0};
uint64_t g_passStartNs = 0;
bool g_inPass = false;

// CPU time of the firmware thread: what the passes cost, without the delays they wait out.
uint64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}
} // namespace

namespace Hal
{
void waitForNextTick()
{
    if (g_inPass)
        g_busyNs += threadCpuNs() - g_passStartNs;
    ++g_passes;

    constexpr uint64_t kTickNs = 1'000'000u;
    const uint64_t now = Sim::nowNs();
    // Fast mode too idles on the host clock: only delays jump ahead.
    Sim::idleUntilNs((now / kTickNs + 1) * kTickNs);

    g_inPass = true;
    g_passStartNs = threadCpuNs();
}
} // namespace Hal

namespace Sim::Pacing
{
Stats stats()
{
    return {g_passes.load(), g_busyNs.load()};
}
} // namespace Sim::Pacing
