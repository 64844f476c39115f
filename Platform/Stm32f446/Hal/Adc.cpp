// ADC1: one regular channel converted continuously into a circular DMA buffer.
#include "HalAdc.h"

#include "HalGpio.h"

#include "../Registers/Adc.h"
#include "../Registers/Rcc.h"
#include "../Target.h"
#include "DmaStreams.h"

namespace
{
bool valid(const ADC_HandleTypeDef* hadc)
{
    return hadc && hadc->Instance == Peripheral::ADC1;
}

// The sampling-time code of a cycle count (3, 15, 28, 56, 84, 112, 144, 480).
int sampleTimeCode(uint32_t cycles)
{
    constexpr uint32_t kCycles[8] = {3, 15, 28, 56, 84, 112, 144, 480};
    for (int i = 0; i < 8; ++i)
        if (kCycles[i] == cycles)
            return i;
    return -1;
}
} // namespace

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc)
{
    if (!valid(hadc) || hadc->Init.ClockPrescaler > 3 || hadc->Init.NbrOfConversion < 1 ||
        hadc->Init.NbrOfConversion > 16 || hadc->Init.ExternalTrigConv != ADC_SOFTWARE_START)
        return HAL_ERROR;
    Reg::rcc().APB2ENR = Reg::rcc().APB2ENR | Reg::RccBits::kAdc1;
    (void)Reg::rcc().APB2ENR;
    Reg::setField(Reg::adcCommon().CCR, Reg::AdcBits::kPrescalerShift, 2, hadc->Init.ClockPrescaler);
    Reg::Adc& adc = Reg::adc1();
    adc.CR2 = 0;
    adc.CR1 = (hadc->Init.ScanConvMode ? 1u << 8 : 0) | (hadc->Init.Resolution << 24);
    using namespace Reg::AdcBits;
    adc.CR2 = (hadc->Init.ContinuousConvMode ? kContinuous : 0) |
              (hadc->Init.DMAContinuousRequests ? kDmaContinuous : 0) |
              (hadc->Init.EOCSelection == ADC_EOC_SINGLE_CONV ? kEocEachConversion : 0) |
              (hadc->Init.DataAlign == ADC_DATAALIGN_RIGHT ? 0 : 1u << 11);
    Reg::setField(adc.SQR1, 20, 4, hadc->Init.NbrOfConversion - 1);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, const ADC_ChannelConfTypeDef* config)
{
    const int code = config ? sampleTimeCode(config->SamplingTime) : -1;
    if (!valid(hadc) || code < 0 || config->Channel > 18 || config->Rank < 1 || config->Rank > 16)
        return HAL_ERROR;
    Reg::Adc& adc = Reg::adc1();
    if (config->Channel >= 10)
        Reg::setField(adc.SMPR1, (config->Channel - 10) * 3, 3, static_cast<uint32_t>(code));
    else
        Reg::setField(adc.SMPR2, config->Channel * 3, 3, static_cast<uint32_t>(code));
    const unsigned slot = config->Rank - 1; // SQ1..SQ16, 5 bits each: SQR3 holds 1-6, SQR2 7-12, SQR1 13-16
    Reg::Word& sqr = slot < 6 ? adc.SQR3 : slot < 12 ? adc.SQR2 : adc.SQR1;
    Reg::setField(sqr, (slot % 6) * 5, 5, config->Channel);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Start_DMA(ADC_HandleTypeDef* hadc, uint32_t* buffer, uint32_t length)
{
    if (!valid(hadc) || !hadc->DMA_Handle || !buffer || length == 0 || length > 0xFFFF)
        return HAL_ERROR;
    Reg::Adc& adc = Reg::adc1();
    using namespace Reg::AdcBits;
    adc.CR2 = adc.CR2 | kOn;
    adc.SR = 0;
    Target::startStream(hadc->DMA_Handle, reinterpret_cast<uintptr_t>(&adc.DR), buffer, length);
    adc.CR2 = adc.CR2 | kDma;
    adc.CR2 = adc.CR2 | kSwStart;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Stop_DMA(ADC_HandleTypeDef* hadc)
{
    if (!valid(hadc))
        return HAL_ERROR;
    Reg::Adc& adc = Reg::adc1();
    adc.CR2 = adc.CR2 & ~(Reg::AdcBits::kOn | Reg::AdcBits::kDma);
    Target::stopStream(hadc->DMA_Handle);
    return HAL_OK;
}
