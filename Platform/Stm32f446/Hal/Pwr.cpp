// Sleep mode.
#include "HalPwr.h"

#include "../Registers/Core.h"

void HAL_PWR_EnterSLEEPMode(uint32_t, uint8_t entry)
{
    // Sleep, not deep sleep: every peripheral keeps running and any interrupt wakes the core.
    Reg::scb().SCR = Reg::scb().SCR & ~(1u << 2);
    if (entry == PWR_SLEEPENTRY_WFE)
        asm volatile("sev\n wfe\n wfe" ::: "memory");
    else
        asm volatile("dsb\n wfi" ::: "memory");
}
