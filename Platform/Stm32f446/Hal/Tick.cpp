// Millisecond tick from SysTick, blocking delay.
#include "HalTick.h"

#include "../Registers/Core.h"
#include "../Target.h"

namespace
{
volatile uint32_t g_tick = 0;

// The emulator's SysTick counts its own core clock, whatever the clock configuration says.
constexpr uint32_t kEmulatorCoreHz = 168'000'000;

void startTick()
{
    Reg::SysTick& st = Reg::sysTick();
    const uint32_t coreHz = Target::emulator() ? kEmulatorCoreHz : Target::clocks().hclk;
    st.CTRL = 0;
    st.LOAD = coreHz / 1000 - 1;
    st.VAL = 0;
    Reg::scb().SHPR[2] = (Reg::scb().SHPR[2] & 0x00FFFFFFu); // SysTick at the highest priority
    st.CTRL = Reg::SysTickBits::kEnable | Reg::SysTickBits::kTickInt | Reg::SysTickBits::kCoreClock;
}
} // namespace

namespace Target
{
// Called after every change of the core clock.
void restartTick()
{
    startTick();
}
} // namespace Target

extern "C" void SysTick_Handler()
{
    HAL_IncTick();
}

HAL_StatusTypeDef HAL_Init()
{
    // The tick at the 16 MHz of the internal oscillator; the clock configuration restarts it.
    startTick();
    return HAL_OK;
}

uint32_t HAL_GetTick()
{
    return g_tick;
}

void HAL_IncTick()
{
    g_tick = g_tick + 1;
}

void HAL_Delay(uint32_t ms)
{
    // At least ms: the first tick may come at once.
    Target::Deadline deadline(ms == HAL_MAX_DELAY ? ms : ms + 1);
    while (!deadline.expired())
    {
    }
}

void HAL_SuspendTick()
{
    Reg::sysTick().CTRL = Reg::sysTick().CTRL & ~Reg::SysTickBits::kTickInt;
}

void HAL_ResumeTick()
{
    Reg::sysTick().CTRL = Reg::sysTick().CTRL | Reg::SysTickBits::kTickInt;
}

namespace Hal
{
// Called once per main-loop pass. On the part it returns at once. On the emulator it writes a
// heartbeat line every 2 s: the boot smoke test sees from it that the main loop and the tick run.
void waitForNextTick()
{
    if (!Target::emulator())
        return;
    static uint32_t passes = 0;
    static uint32_t lastBeat = 0;
    ++passes;
    const uint32_t now = HAL_GetTick();
    if (now - lastBeat < 2000)
        return;
    lastBeat = now;
    Target::reportDecimal("Emulator heartbeat: tick ", now);
    Target::reportDecimal(" ms, main-loop passes ", passes);
    Target::reportDecimal(", heap ", Target::heapInUse());
    Target::reportText(" bytes\r\n");
}
} // namespace Hal
