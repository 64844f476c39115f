// Timer 5, the 32-bit free-running counter at 72 MHz, derived from the simulated clock.
#include "HalTim.h"
#include "SimBoard.h"
#include "SimTimers.h"

namespace
{
bool g_running = false;
uint64_t g_baseNs = 0;     // simulated time of the last start or rate change
uint64_t g_baseCounts = 0; // counts at g_baseNs
double g_rate = 1.0;

uint64_t countsAt(uint64_t nowNs)
{
    const uint64_t elapsedNs = nowNs - g_baseNs;
    // 72 MHz: 9 counts every 125 ns, in 64 bits for the first 36 years.
    static_assert(Hal::kFreeRunningCounterHz == 72'000'000);
    if (g_rate == 1.0 && elapsedNs < (uint64_t{1} << 60))
        return g_baseCounts + elapsedNs * 9 / 125;
    if (g_rate == 1.0)
        return g_baseCounts + static_cast<uint64_t>(static_cast<unsigned __int128>(elapsedNs) *
                                                    Hal::kFreeRunningCounterHz / 1'000'000'000u);
    return g_baseCounts +
           static_cast<uint64_t>(static_cast<double>(elapsedNs) * g_rate * Hal::kFreeRunningCounterHz / 1e9);
}

void resetModel()
{
    g_running = false;
    g_baseNs = 0;
    g_baseCounts = 0;
    g_rate = 1.0;
}

[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetModel), true);
} // namespace

namespace Hal
{
void freeRunningCounterStart()
{
    g_running = true;
    g_baseNs = Sim::nowNs();
    g_baseCounts = 0;
}

uint32_t freeRunningCounterRead()
{
    const uint64_t now = Sim::serviceInterruptsThenNow();
    if (!g_running)
        return 0;
    return static_cast<uint32_t>(countsAt(now));
}
} // namespace Hal

namespace Sim::Timers
{
void setFreeRunningRate(double rate)
{
    if (g_running)
    {
        g_baseCounts = countsAt(Sim::nowNs());
        g_baseNs = Sim::nowNs();
    }
    g_rate = rate;
}
} // namespace Sim::Timers
