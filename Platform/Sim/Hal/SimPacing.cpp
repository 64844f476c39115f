// Pacing of the main loop: at most one pass per millisecond tick, idling on the host meanwhile.
// An idle firmware (nothing came in for a while) runs a pass only every kIdlePassNs, and at the
// next tick when something comes: tickless idle, on the same simulated clock.
#include "SimPacing.h"
#include "HalTick.h"
#include "SimBoard.h"

#include <atomic>
#include <ctime>

namespace
{
constexpr uint64_t kTickNs = 1'000'000u;
// The finest step an idle firmware takes by time alone: the status LED breathes in steps of
// 8 ms. Everything else it does by time (battery check, autosave, sleep and backlight timers,
// blinking, the GUI's timeouts) comes at most this much later than at one pass per tick.
constexpr uint64_t kIdlePassNs = 8'000'000u;
// After activity the passes stay one per tick this long: what the firmware does over several
// passes after an input (replies, redraws, switching) keeps its pace.
constexpr uint64_t kAwakeAfterActivityNs = 250'000'000u;

std::atomic<uint64_t> g_passes{0};
std::atomic<uint64_t> g_busyNs{0};
std::atomic<uint64_t> g_idleWaits{0};
uint64_t g_passStartNs = 0;
uint64_t g_passTick = UINT64_MAX; // the tick the last pass started in
bool g_inPass = false;
uint64_t g_activitySeen = 0;
uint64_t g_lastActivityNs = 0;

// CPU time of the firmware thread: what the passes cost, without the delays they wait out.
uint64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t nextMultiple(uint64_t now, uint64_t step)
{
    return (now / step + 1) * step;
}

bool sawActivity()
{
    const uint64_t activity = Sim::activity();
    if (activity == g_activitySeen)
        return false;
    g_activitySeen = activity;
    return true;
}
} // namespace

namespace Hal
{
void waitForNextTick()
{
    if (g_inPass)
        g_busyNs += threadCpuNs() - g_passStartNs;
    ++g_passes;

    const uint64_t now = Sim::nowNs();
    if (sawActivity())
        g_lastActivityNs = now;
    // The manual clock of the tests keeps one pass per tick: they count passes.
    const bool idle =
        Sim::config().timeMode != Sim::TimeMode::Manual && now - g_lastActivityNs >= kAwakeAfterActivityNs;
    if (!idle)
    {
        // A pass that ran into a later tick (it waited for the relays) is followed at once: that
        // tick has had no pass yet. Fast mode too idles on the host clock: only delays jump ahead.
        if (now / kTickNs == g_passTick)
            Sim::idleUntilNs(nextMultiple(now, kTickNs));
    }
    else
    {
        ++g_idleWaits;
        if (Sim::idleUntilNs(nextMultiple(now, kIdlePassNs), g_activitySeen))
        {
            // Input (a USB packet, a touch, the control API): the pass comes at the next tick.
            sawActivity();
            g_lastActivityNs = Sim::nowNs();
            Sim::idleUntilNs(nextMultiple(g_lastActivityNs, kTickNs));
        }
    }
    g_passTick = Sim::nowNs() / kTickNs;

    g_inPass = true;
    g_passStartNs = threadCpuNs();
}
} // namespace Hal

namespace Sim::Pacing
{
Stats stats()
{
    return {g_passes.load(), g_busyNs.load(), g_idleWaits.load()};
}
} // namespace Sim::Pacing
