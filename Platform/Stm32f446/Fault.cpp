// The fault handler: a core fault (hard, memory, bus, usage fault, NMI) or an interrupt without a
// handler reports the exception and the fault registers on the trace UART, hands the firmware a
// fault code to record for the next start, and stops; the watchdog then resets the part.
#include "HalCortex.h"
#include "Registers/Core.h"
#include "Target.h"

extern "C"
{
    [[noreturn]] void velirFaultReport(const uint32_t* frame);
    void HardFault_Handler();
    void Default_Handler();
}

// The stacked frame is on the main or the process stack, as bit 2 of the exception return says.
extern "C" __attribute__((naked)) void HardFault_Handler()
{
    asm volatile("tst lr, #4\n"
                 "ite eq\n"
                 "mrseq r0, msp\n"
                 "mrsne r0, psp\n"
                 "b velirFaultReport\n");
}

extern "C" __attribute__((naked)) void Default_Handler()
{
    asm volatile("b HardFault_Handler\n");
}

extern "C" __attribute__((used)) void velirFaultReport(const uint32_t* frame)
{
    asm volatile("cpsid i" ::: "memory");
    uint32_t ipsr;
    asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    const uint32_t exception = ipsr & 0x1FF;
    Reg::Scb& scb = Reg::scb();

    Target::reportText("\r\n\33[1;31mFault: ");
    Target::reportText(exception < 16 ? "core exception" : "interrupt without handler");
    Target::reportHex(" ", exception);
    Target::reportHex("  CFSR ", scb.CFSR);
    Target::reportHex("  HFSR ", scb.HFSR);
    Target::reportHex("  MMFAR ", scb.MMFAR);
    Target::reportHex("  BFAR ", scb.BFAR);
    Target::reportHex("  PC ", frame[6]);
    Target::reportHex("  LR ", frame[5]);
    Target::reportHex("  PSR ", frame[7]);
    Target::reportText("\33[0m\r\n");

    HAL_CoreFaultCallback(exception);
    for (;;)
        Hal::faultLoopSpin();
}
