// General-purpose I/O ports, system configuration (EXTI routing), external interrupt controller.
#pragma once

#include "Reg.h"

namespace Reg
{
struct Gpio
{
    Word MODER, OTYPER, OSPEEDR, PUPDR, IDR, ODR, BSRR, LCKR, AFR[2];
};
VELIR_REG_OFFSET(Gpio, IDR, 0x10);
VELIR_REG_OFFSET(Gpio, BSRR, 0x18);
VELIR_REG_OFFSET(Gpio, AFR, 0x20);

struct Syscfg
{
    Word MEMRMP, PMC, EXTICR[4];
};
VELIR_REG_OFFSET(Syscfg, EXTICR, 0x08);

struct Exti
{
    Word IMR, EMR, RTSR, FTSR, SWIER, PR;
};
VELIR_REG_OFFSET(Exti, PR, 0x14);

// Port index 0 = A ... 7 = H, 0x400 apart.
inline Gpio& gpio(unsigned portIndex)
{
    return at<Gpio>(0x40020000u + 0x400u * portIndex);
}
inline Syscfg& syscfg()
{
    return at<Syscfg>(0x40013800);
}
inline Exti& exti()
{
    return at<Exti>(0x40013C00);
}
} // namespace Reg
