// Analog-to-digital converter 1 and the common ADC registers.
#pragma once

#include "Reg.h"

namespace Reg
{
struct Adc
{
    Word SR, CR1, CR2, SMPR1, SMPR2, JOFR[4], HTR, LTR, SQR1, SQR2, SQR3, JSQR, JDR[4], DR;
};
VELIR_REG_OFFSET(Adc, SMPR1, 0x0C);
VELIR_REG_OFFSET(Adc, SQR1, 0x2C);
VELIR_REG_OFFSET(Adc, SQR3, 0x34);
VELIR_REG_OFFSET(Adc, DR, 0x4C);

struct AdcCommon
{
    Word CSR, CCR, CDR;
};
namespace AdcBits
{
inline constexpr uint32_t kOn = 1u << 0, kContinuous = 1u << 1, kDma = 1u << 8, kDmaContinuous = 1u << 9,
                          kEocEachConversion = 1u << 10, kSwStart = 1u << 30; // CR2
inline constexpr uint32_t kOverrun = 1u << 5;                                 // SR
inline constexpr unsigned kPrescalerShift = 16;                               // common CCR
} // namespace AdcBits

inline Adc& adc1()
{
    return at<Adc>(0x40012000);
}
inline AdcCommon& adcCommon()
{
    return at<AdcCommon>(0x40012300);
}
} // namespace Reg
