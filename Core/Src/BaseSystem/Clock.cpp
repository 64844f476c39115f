#include "BaseSystem/Clock.h"

#include "BaseSystem/PowerOnState.h"
#include "HalCortex.h"
#include "HalTim.h"

namespace
{
uint64_t m_cNow = 0;  // last value read
uint64_t m_cWrap = 0; // wrap offset; its upper word counts the counter's wraps
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Clock", [] { m_cNow = m_cWrap = 0; });
} // namespace

void clockInit()
{
    m_cNow = 0;
    m_cWrap = 0;
    Hal::freeRunningCounterStart();
}

void clockUpdate()
{
    (void)clockGetCurrentTime();
}

uint64_t clockGetCurrentTime()
{
    // Read from the main loop and from interrupts: the extension must not be updated twice.
    Hal::InterruptLock lock;
    uint64_t v = uint64_t(Hal::freeRunningCounterRead()) + m_cWrap;
    if (v < m_cNow)
    {
        m_cWrap += 1ull << 32;
        v += 1ull << 32;
    }
    m_cNow = v;
    return v;
}

uint64_t clockLastRead()
{
    Hal::InterruptLock lock; // 64 bits, written by interrupts too
    return m_cNow;
}

double clockGetDifftimeMs(uint64_t a, uint64_t b)
{
    return (static_cast<double>(static_cast<int64_t>(a - b)) / Hal::kFreeRunningCounterHz) * 1000.0;
}
