// Core peripherals: interrupt lines, interrupt masking, reset cause, system reset, unique id.
#pragma once

#include "HalDef.h"

// Interrupt numbers of the STM32F446 that the firmware uses.
enum IRQn_Type : int16_t
{
    DMA1_Stream4_IRQn = 15,
    EXTI9_5_IRQn = 23,
    TIM3_IRQn = 29,
    RTC_Alarm_IRQn = 41,
    TIM8_UP_TIM13_IRQn = 44,
    TIM5_IRQn = 50,
    TIM6_DAC_IRQn = 54,
    DMA2_Stream0_IRQn = 56,
    OTG_FS_IRQn = 67,
};

void HAL_NVIC_SetPriority(IRQn_Type irq, uint32_t preemptPriority, uint32_t subPriority);
void HAL_NVIC_EnableIRQ(IRQn_Type irq);
void HAL_NVIC_DisableIRQ(IRQn_Type irq);

// Provided by the firmware: the platform's fault handler (a core fault, or an interrupt without a
// handler) calls it with the exception number before it stops, so that the firmware records a
// fault code for the next start. Runs with interrupts masked.
void HAL_CoreFaultCallback(uint32_t exception);

// Operations the firmware would otherwise do on core registers.
namespace Hal
{
// Global interrupt mask (PRIMASK). Interrupts raised while masked stay pending.
void disableInterrupts();
void enableInterrupts();
bool interruptsEnabled();

// Masks all interrupts for its lifetime and restores the previous state afterwards.
class InterruptLock
{
public:
    InterruptLock() : m_wasEnabled(interruptsEnabled()) { disableInterrupts(); }
    ~InterruptLock()
    {
        if (m_wasEnabled)
            enableInterrupts();
    }
    InterruptLock(const InterruptLock&) = delete;
    InterruptLock& operator=(const InterruptLock&) = delete;

private:
    bool m_wasEnabled;
};

// Reset-cause flags, bit positions as in the reset and clock control's status register.
namespace ResetFlag
{
inline constexpr uint32_t BrownOut = 1u << 25;
inline constexpr uint32_t Pin = 1u << 26;
inline constexpr uint32_t PowerOn = 1u << 27;
inline constexpr uint32_t Software = 1u << 28;
inline constexpr uint32_t IndependentWatchdog = 1u << 29;
inline constexpr uint32_t WindowWatchdog = 1u << 30;
inline constexpr uint32_t LowPower = 1u << 31;
} // namespace ResetFlag

uint32_t readResetFlags();
// Sets the remove-flags bit: clears every reset flag.
void clearResetFlags();

// Data synchronisation barrier followed by a system reset request; never returns.
[[noreturn]] void systemReset();

// Data and instruction synchronisation barriers (DSB, ISB): a change of an interrupt mask takes
// effect before the next instruction.
void syncBarriers();

// Sleeps the core until the next interrupt (WFI).
void waitForInterrupt();

// Word 0..2 of the 96-bit unique device id.
uint32_t uniqueIdWord(unsigned word);

// Marks that the core spins in a fault loop that calls nothing else; the simulated board uses it
// to let time pass so the watchdog can end the loop. A no-op on the target.
void faultLoopSpin();
} // namespace Hal
