// Core peripherals of the simulated board.
#include "HalCortex.h"
#include "SimBoard.h"

#include <atomic>

namespace
{
std::atomic<bool> g_interruptsEnabled{true};
} // namespace

void HAL_NVIC_SetPriority(IRQn_Type, uint32_t, uint32_t)
{
    Sim::serviceInterrupts();
}

void HAL_NVIC_EnableIRQ(IRQn_Type irq)
{
    Sim::setIrqEnabled(irq, true);
    Sim::serviceInterrupts();
}

void HAL_NVIC_DisableIRQ(IRQn_Type irq)
{
    Sim::setIrqEnabled(irq, false);
}

namespace Hal
{
void disableInterrupts()
{
    g_interruptsEnabled = false;
}

void enableInterrupts()
{
    g_interruptsEnabled = true;
    Sim::serviceInterrupts();
}

bool interruptsEnabled()
{
    return g_interruptsEnabled;
}

uint32_t readResetFlags()
{
    Sim::serviceInterrupts();
    return Sim::resetFlags();
}

void clearResetFlags()
{
    Sim::setResetFlags(0);
}

void systemReset()
{
    Sim::reset(Sim::ResetCause::Software);
}

void syncBarriers()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void waitForInterrupt()
{
    Sim::idleWait();
}

uint32_t uniqueIdWord(unsigned word)
{
    return word < 3 ? Sim::config().uniqueId[word] : 0;
}

void faultLoopSpin()
{
    Sim::parkedWait();
}
} // namespace Hal
