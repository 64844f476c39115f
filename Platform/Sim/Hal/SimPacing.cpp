// Pacing of the main loop: at most one pass per millisecond tick, idling on the host meanwhile,
// and one at once when something comes in: the MCU's loop does not pause, so a command is served
// when it arrives, not at the next tick. An idle firmware (nothing came in for a while) runs a
// pass only every kIdlePassNs: tickless idle, on the same simulated clock. The host wakes an
// idle firmware only every kIdleHostWakeNs: the clock waits at the next pass meanwhile, and the
// passes due by the wake-up then run one after the other, each at its own time.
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
// A wake-up costs the host tens of microseconds, a quiet pass a few: a wake per eight passes. The
// clock stands behind the host by less than this; whatever comes in wakes the host at once.
constexpr uint64_t kIdleHostWakeNs = 8 * kIdlePassNs;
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

// To the next tick, or until input comes: at once while the clock stands behind the host (it
// catches up), else idling.
void toNextTickOrInput(uint64_t now)
{
    const uint64_t tick = nextMultiple(now, kTickNs);
    if (Sim::catchUpTo(tick))
        return;
    if (Sim::idleUntilNs(tick, g_activitySeen))
    {
        sawActivity();
        g_lastActivityNs = Sim::nowNs();
    }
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
            toNextTickOrInput(now);
    }
    else
    {
        const uint64_t pass = nextMultiple(now, kIdlePassNs);
        if (!Sim::catchUpTo(pass))
        {
            ++g_idleWaits;
            if (Sim::idleUntilNs(pass, g_activitySeen, kIdleHostWakeNs - kIdlePassNs))
            {
                // Input (a USB packet, a touch, the control API): its pass comes now.
                sawActivity();
                g_lastActivityNs = Sim::nowNs();
            }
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
