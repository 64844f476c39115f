// Start-up: the vector table and the reset handler. The reset handler enables the FPU, copies
// .data from flash, clears .bss, runs the static constructors and calls main.
#include "HalCortex.h"
#include "HalVectors.h"
#include "Registers/Core.h"

#include <cstdint>

extern "C"
{
    // From the linker script.
    extern uint32_t _estack;
    extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss;
    extern void (*__preinit_array_start[])();
    extern void (*__preinit_array_end[])();
    extern void (*__init_array_start[])();
    extern void (*__init_array_end[])();

    int main();
    void Reset_Handler();
    void HardFault_Handler();
    void SysTick_Handler();
    // Every vector the board does not use ends in the fault report as well.
    void Default_Handler();
}

namespace
{
using Handler = void (*)();

constexpr unsigned kSystemVectors = 16;
constexpr unsigned kDeviceVectors = 97; // interrupt lines 0..96 of the part

struct VectorTable
{
    uint32_t* initialStack;
    Handler vectors[kSystemVectors - 1 + kDeviceVectors];
};

constexpr VectorTable makeVectorTable()
{
    VectorTable t{&_estack, {}};
    for (Handler& h : t.vectors)
        h = Default_Handler;
    auto system = [&t](unsigned exception, Handler h) { t.vectors[exception - 1] = h; };
    auto device = [&t](IRQn_Type irq, Handler h) { t.vectors[kSystemVectors - 1 + irq] = h; };
    system(1, Reset_Handler);
    for (unsigned fault = 2; fault <= 6; ++fault) // NMI, hard, memory, bus and usage fault
        system(fault, HardFault_Handler);
    system(15, SysTick_Handler);
    device(DMA1_Stream4_IRQn, DMA1_Stream4_IRQHandler);
    device(EXTI9_5_IRQn, EXTI9_5_IRQHandler);
    device(TIM3_IRQn, TIM3_IRQHandler);
    device(RTC_Alarm_IRQn, RTC_Alarm_IRQHandler);
    device(TIM8_UP_TIM13_IRQn, TIM8_UP_TIM13_IRQHandler);
    device(TIM5_IRQn, TIM5_IRQHandler);
    device(TIM6_DAC_IRQn, TIM6_DAC_IRQHandler);
    device(DMA2_Stream0_IRQn, DMA2_Stream0_IRQHandler);
    device(OTG_FS_IRQn, OTG_FS_IRQHandler);
    return t;
}
} // namespace

__attribute__((section(".isr_vector"), used)) constinit const VectorTable g_vectorTable = makeVectorTable();

namespace
{
// Everything after the FPU is on. Kept out of line: nothing of it (the constructors may well use
// floating point) can then be moved ahead of the coprocessor access.
[[noreturn]] __attribute__((noinline)) void startProgram()
{
    for (uint32_t *src = &_sidata, *dst = &_sdata; dst < &_edata;)
        *dst++ = *src++;
    for (uint32_t* dst = &_sbss; dst < &_ebss;)
        *dst++ = 0;

    // Memory, bus and usage faults get their own exception instead of escalating silently; a
    // division by zero traps rather than giving 0.
    Reg::scb().SHCSR = Reg::scb().SHCSR | Reg::ScbBits::kShcsrFaultsEnable;
    Reg::scb().CCR = Reg::scb().CCR | Reg::ScbBits::kCcrDivByZeroTrap;

    for (auto** f = __preinit_array_start; f < __preinit_array_end; ++f)
        (**f)();
    for (auto** f = __init_array_start; f < __init_array_end; ++f)
        (**f)();

    main();
    for (;;)
        asm volatile("wfi");
}
} // namespace

extern "C" void Reset_Handler()
{
    // Full access to the floating-point coprocessors before any floating-point instruction.
    Reg::scb().CPACR = Reg::scb().CPACR | Reg::ScbBits::kCpacrFullAccessCp10Cp11;
    asm volatile("dsb\n isb" ::: "memory");
    startProgram();
}
