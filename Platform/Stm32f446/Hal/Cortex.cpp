// Interrupt controller, interrupt mask, reset cause, system reset, barriers, sleep, unique id.
#include "HalCortex.h"

#include "../Registers/Core.h"
#include "../Registers/Rcc.h"
#include "../Target.h"

void HAL_NVIC_SetPriority(IRQn_Type irq, uint32_t preemptPriority, uint32_t)
{
    // Hardware priority 0 stays with SysTick, so that tick-based time-outs run out inside every
    // interrupt handler too; the firmware's levels start one below it.
    const uint32_t level = preemptPriority + 1 > 15 ? 15 : preemptPriority + 1;
    Reg::nvic().IPR[irq] = static_cast<uint8_t>(level << (8 - Reg::kNvicPriorityBits));
}

void HAL_NVIC_EnableIRQ(IRQn_Type irq)
{
    Reg::nvic().ISER[irq / 32] = 1u << (irq % 32);
}

void HAL_NVIC_DisableIRQ(IRQn_Type irq)
{
    Reg::nvic().ICER[irq / 32] = 1u << (irq % 32);
    asm volatile("dsb\n isb" ::: "memory");
}

namespace Hal
{
void disableInterrupts()
{
    asm volatile("cpsid i" ::: "memory");
}

void enableInterrupts()
{
    asm volatile("cpsie i" ::: "memory");
}

bool interruptsEnabled()
{
    uint32_t primask;
    asm volatile("mrs %0, primask" : "=r"(primask));
    return primask == 0;
}

uint32_t readResetFlags()
{
    return Reg::rcc().CSR & Reg::RccBits::kResetFlagsMask;
}

void clearResetFlags()
{
    Reg::rcc().CSR = Reg::rcc().CSR | Reg::RccBits::kRemoveResetFlags;
}

void systemReset()
{
    asm volatile("dsb" ::: "memory");
    Reg::Scb& scb = Reg::scb();
    scb.AIRCR = Reg::ScbBits::kAircrKey | (scb.AIRCR & Reg::ScbBits::kAircrPriGroup) |
                Reg::ScbBits::kAircrSysResetReq;
    asm volatile("dsb" ::: "memory");
    for (;;)
    {
    }
}

void syncBarriers()
{
    asm volatile("dsb\n isb" ::: "memory");
}

void waitForInterrupt()
{
    asm volatile("dsb\n wfi" ::: "memory");
}

uint32_t uniqueIdWord(unsigned word)
{
    // The emulator has no unique id (reading it faults): its boards share one of zeros.
    if (word > 2 || Target::emulator())
        return 0;
    return Reg::uniqueId()[word];
}

void faultLoopSpin() {}
} // namespace Hal
