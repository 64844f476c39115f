// Sleep mode of the simulated core: waits until an interrupt has been served.
#include "HalCortex.h"
#include "HalPwr.h"
#include "SimBoard.h"
#include "SimPower.h"

#include <atomic>

namespace
{
std::atomic<bool> g_sleeping{false};
std::atomic<uint64_t> g_entries{0};

void resetModel()
{
    g_sleeping = false;
    g_entries = 0;
}

[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetModel), true);
} // namespace

void HAL_PWR_EnterSLEEPMode(uint32_t, uint8_t)
{
    Sim::serviceInterrupts();
    ++g_entries;
    g_sleeping = true;
    const uint64_t served = Sim::interruptsServed();
    if (!Hal::interruptsEnabled())
        Sim::idleWait(); // masked: the core wakes on a pending line, but nothing runs
    else
        while (Sim::interruptsServed() == served)
            Sim::idleWait();
    g_sleeping = false;
}

namespace Sim::Power
{
bool coreSleeping()
{
    return g_sleeping;
}
uint64_t sleepEntries()
{
    return g_entries;
}
} // namespace Sim::Power
