// General-purpose I/O and the external interrupt lines.
#include "HalGpio.h"

#include "../Registers/Gpio.h"
#include "../Registers/Rcc.h"
#include "../Target.h"

namespace
{
void routeExtiLine(unsigned line, unsigned portIndex, GpioMode mode)
{
    Reg::rcc().APB2ENR = Reg::rcc().APB2ENR | Reg::RccBits::kSyscfg;
    (void)Reg::rcc().APB2ENR;
    Reg::setField(Reg::syscfg().EXTICR[line / 4], (line % 4) * 4, 4, portIndex);
    Reg::Exti& exti = Reg::exti();
    const bool rising = mode == GpioMode::InterruptRising || mode == GpioMode::InterruptRisingFalling;
    const bool falling = mode == GpioMode::InterruptFalling || mode == GpioMode::InterruptRisingFalling;
    Reg::setField(exti.RTSR, line, 1, rising ? 1 : 0);
    Reg::setField(exti.FTSR, line, 1, falling ? 1 : 0);
    exti.PR = 1u << line; // forget an edge from before
    Reg::setField(exti.IMR, line, 1, 1);
}
} // namespace

void HAL_GPIO_Init(GpioPort port, const GPIO_InitTypeDef* init)
{
    if (!init)
        return;
    Target::enablePortClock(port);
    const unsigned index = Target::portIndex(port);
    Reg::Gpio& g = Reg::gpio(index);
    for (unsigned n = 0; n < 16; ++n)
    {
        if (!(init->Pin & (1u << n)))
            continue;
        uint32_t mode = 0; // input
        switch (init->Mode)
        {
        case GpioMode::OutputPushPull:
        case GpioMode::OutputOpenDrain:
            mode = 1;
            break;
        case GpioMode::Alternate:
            mode = 2;
            Reg::setField(g.AFR[n / 8], (n % 8) * 4, 4, init->Alternate);
            break;
        case GpioMode::Analog:
            mode = 3;
            break;
        default:
            break;
        }
        Reg::setField(g.OTYPER, n, 1, init->Mode == GpioMode::OutputOpenDrain ? 1 : 0);
        Reg::setField(g.OSPEEDR, n * 2, 2, init->Speed & 3u);
        Reg::setField(g.PUPDR, n * 2, 2, static_cast<uint32_t>(init->Pull));
        Reg::setField(g.MODER, n * 2, 2, mode);
        if (init->Mode == GpioMode::InterruptRising || init->Mode == GpioMode::InterruptFalling ||
            init->Mode == GpioMode::InterruptRisingFalling)
            routeExtiLine(n, index, init->Mode);
    }
}

void HAL_GPIO_WritePin(GpioPort port, uint16_t pins, GPIO_PinState state)
{
    // One store, no read-modify-write: an interrupt may drive other pins of the port meanwhile.
    Reg::gpio(Target::portIndex(port)).BSRR =
        state == GPIO_PIN_SET ? pins : static_cast<uint32_t>(pins) << 16;
}

GPIO_PinState HAL_GPIO_ReadPin(GpioPort port, uint16_t pin)
{
    return (Reg::gpio(Target::portIndex(port)).IDR & pin) ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_EXTI_IRQHandler(uint16_t pins)
{
    Reg::Exti& exti = Reg::exti();
    const uint32_t pending = exti.PR & pins;
    if (!pending)
        return;
    exti.PR = pending; // write 1 to clear, before the callback so that a new edge is not lost
    for (unsigned n = 0; n < 16; ++n)
        if (pending & (1u << n))
            HAL_GPIO_EXTI_Callback(static_cast<uint16_t>(1u << n));
}
