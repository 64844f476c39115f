// Analog-to-digital converter with a DMA stream (the battery measurement).
#pragma once

#include "HalDef.h"
#include "HalDma.h"

inline constexpr uint32_t ADC_CLOCK_SYNC_PCLK_DIV2 = 0, ADC_CLOCK_SYNC_PCLK_DIV4 = 1,
                          ADC_CLOCK_SYNC_PCLK_DIV6 = 2, ADC_CLOCK_SYNC_PCLK_DIV8 = 3;
inline constexpr uint32_t ADC_RESOLUTION_12B = 0;
inline constexpr uint32_t ADC_DATAALIGN_RIGHT = 0;
inline constexpr uint32_t ADC_SOFTWARE_START = 0xFFFFFFFFu;
inline constexpr uint32_t ADC_EXTERNALTRIGCONVEDGE_NONE = 0;
inline constexpr uint32_t ADC_EOC_SINGLE_CONV = 1;
inline constexpr uint32_t ADC_CHANNEL_13 = 13;
// Sampling times in ADC clock cycles.
inline constexpr uint32_t ADC_SAMPLETIME_3CYCLES = 3, ADC_SAMPLETIME_15CYCLES = 15,
                          ADC_SAMPLETIME_28CYCLES = 28, ADC_SAMPLETIME_56CYCLES = 56,
                          ADC_SAMPLETIME_84CYCLES = 84, ADC_SAMPLETIME_112CYCLES = 112,
                          ADC_SAMPLETIME_144CYCLES = 144, ADC_SAMPLETIME_480CYCLES = 480;

struct ADC_InitTypeDef
{
    uint32_t ClockPrescaler = ADC_CLOCK_SYNC_PCLK_DIV2;
    uint32_t Resolution = ADC_RESOLUTION_12B;
    bool ScanConvMode = false;
    bool ContinuousConvMode = false;
    bool DiscontinuousConvMode = false;
    uint32_t ExternalTrigConvEdge = ADC_EXTERNALTRIGCONVEDGE_NONE;
    uint32_t ExternalTrigConv = ADC_SOFTWARE_START;
    uint32_t DataAlign = ADC_DATAALIGN_RIGHT;
    uint32_t NbrOfConversion = 1;
    bool DMAContinuousRequests = false;
    uint32_t EOCSelection = ADC_EOC_SINGLE_CONV;
};

struct ADC_ChannelConfTypeDef
{
    uint32_t Channel = 0;
    uint32_t Rank = 1;
    uint32_t SamplingTime = ADC_SAMPLETIME_3CYCLES;
};

struct ADC_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    ADC_InitTypeDef Init;
    DMA_HandleTypeDef* DMA_Handle = nullptr;
};

// Ties a DMA stream to the ADC it serves (both directions).
inline void HAL_ADC_LinkDMA(ADC_HandleTypeDef* hadc, DMA_HandleTypeDef* hdma)
{
    hadc->DMA_Handle = hdma;
    hdma->Parent = hadc;
}

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, const ADC_ChannelConfTypeDef* config);
// Converts continuously into buffer (length words); with a circular stream the buffer is refilled
// and HAL_ADC_ConvCpltCallback runs after every full buffer.
HAL_StatusTypeDef HAL_ADC_Start_DMA(ADC_HandleTypeDef* hadc, uint32_t* buffer, uint32_t length);
HAL_StatusTypeDef HAL_ADC_Stop_DMA(ADC_HandleTypeDef* hadc);

// Provided by the firmware.
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* hadc);
