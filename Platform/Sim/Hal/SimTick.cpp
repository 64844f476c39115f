// Millisecond tick and delay on the simulated clock.
#include "HalTick.h"
#include "SimBoard.h"

namespace
{
bool g_tickSuspended = false;
uint64_t g_suspendedAtNs = 0;
uint64_t g_tickLostNs = 0; // time the tick stood still while suspended
} // namespace

HAL_StatusTypeDef HAL_Init()
{
    g_tickSuspended = false;
    g_tickLostNs = 0;
    return HAL_OK;
}

uint32_t HAL_GetTick()
{
    const uint64_t running = Sim::serviceInterruptsThenNow();
    const uint64_t now = g_tickSuspended ? g_suspendedAtNs : running;
    return static_cast<uint32_t>((now - g_tickLostNs) / 1'000'000u);
}

void HAL_Delay(uint32_t ms)
{
    // The HAL adds a tick because it starts somewhere inside one and so waits ms to ms + 1 ticks;
    // the simulated clock knows where it is and waits exactly ms.
    Sim::waitUntilNs(Sim::nowNs() + uint64_t(ms) * 1'000'000u);
}

void HAL_SuspendTick()
{
    if (g_tickSuspended)
        return;
    g_tickSuspended = true;
    g_suspendedAtNs = Sim::nowNs();
}

void HAL_ResumeTick()
{
    if (!g_tickSuspended)
        return;
    g_tickSuspended = false;
    g_tickLostNs += Sim::nowNs() - g_suspendedAtNs;
}

void HAL_IncTick() {}

namespace
{
void resetModel()
{
    g_tickSuspended = false;
    g_suspendedAtNs = 0;
    g_tickLostNs = 0;
}

[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetModel), true);
} // namespace
