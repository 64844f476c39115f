#include "Target.h"

#include "HalTick.h"
#include "Registers/Core.h"
#include "Registers/Gpio.h"
#include "Registers/Rcc.h"

namespace Target
{
namespace
{
// Out of reset the core runs from the 16 MHz internal oscillator, every bus undivided.
ClockTree::Clocks g_clocks{16'000'000, 16'000'000, 16'000'000, 16'000'000, 16'000'000, 16'000'000, 0};

constexpr uint32_t kCpuidEmulator = 0x410FC240; // Cortex-M4 r0p0; the part has r0p1
} // namespace

const ClockTree::Clocks& clocks()
{
    return g_clocks;
}

void setClocks(const ClockTree::Clocks& clocks)
{
    g_clocks = clocks;
}

bool emulator()
{
    static const bool isEmulator = Reg::scb().CPUID == kCpuidEmulator;
    return isEmulator;
}

Deadline::Deadline(uint32_t ms) : m_start(HAL_GetTick()), m_ms(ms) {}

bool Deadline::expired()
{
    uint32_t primask;
    asm volatile("mrs %0, primask" : "=r"(primask));
    // Reading the control register clears the wrap flag; the tick interrupt does not need it.
    if (primask && (Reg::sysTick().CTRL & (1u << 16)))
        ++m_polledTicks;
    return HAL_GetTick() - m_start + m_polledTicks >= m_ms;
}

bool waitFor(const volatile uint32_t& reg, uint32_t mask, uint32_t value, uint32_t timeoutMs)
{
    Deadline deadline(timeoutMs);
    for (;;)
    {
        if ((reg & mask) == value)
            return true;
        if (deadline.expired())
            return (reg & mask) == value;
    }
}

unsigned portIndex(GpioPort port)
{
    switch (port)
    {
    case GpioPort::A:
        return 0;
    case GpioPort::B:
        return 1;
    case GpioPort::C:
        return 2;
    case GpioPort::D:
        return 3;
    case GpioPort::E:
        return 4;
    case GpioPort::H:
        return 7;
    }
    return 0;
}

void enablePortClock(GpioPort port)
{
    Reg::rcc().AHB1ENR = Reg::rcc().AHB1ENR | (1u << portIndex(port));
    (void)Reg::rcc().AHB1ENR; // the clock is on before the port's first access
}

void routePin(const BoardMap::AltPin& alt, bool openDrain, bool pullUp)
{
    enablePortClock(alt.pin.port);
    Reg::Gpio& g = Reg::gpio(portIndex(alt.pin.port));
    const unsigned n = alt.pin.number;
    Reg::setField(g.AFR[n / 8], (n % 8) * 4, 4, alt.alternate);
    Reg::setField(g.OTYPER, n, 1, openDrain ? 1 : 0);
    Reg::setField(g.OSPEEDR, n * 2, 2, 2); // fast
    Reg::setField(g.PUPDR, n * 2, 2, pullUp ? 1 : 0);
    Reg::setField(g.MODER, n * 2, 2, 2); // alternate function
}

uint32_t enterCritical()
{
    uint32_t primask;
    asm volatile("mrs %0, primask\n cpsid i" : "=r"(primask)::"memory");
    return primask;
}

void leaveCritical(uint32_t state)
{
    if (!state)
        asm volatile("cpsie i" ::: "memory");
}
} // namespace Target
