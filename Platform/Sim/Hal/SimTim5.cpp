// Timer 5, the 32-bit free-running counter at 72 MHz, derived from the simulated clock.
#include "HalTim.h"
#include "SimBoard.h"

namespace
{
bool g_running = false;
uint64_t g_startNs = 0;
} // namespace

namespace Hal
{
void freeRunningCounterStart()
{
    g_running = true;
    g_startNs = Sim::nowNs();
}

uint32_t freeRunningCounterRead()
{
    Sim::serviceInterrupts();
    if (!g_running)
        return 0;
    const unsigned __int128 counts =
        static_cast<unsigned __int128>(Sim::nowNs() - g_startNs) * kFreeRunningCounterHz / 1'000'000'000u;
    return static_cast<uint32_t>(counts);
}
} // namespace Hal
