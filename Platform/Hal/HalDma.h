// DMA streams, as far as the ADC's circular transfer and the display's transmit need them.
#pragma once

#include "HalDef.h"

inline constexpr uint32_t DMA_CHANNEL_0 = 0;
inline constexpr uint32_t DMA_PERIPH_TO_MEMORY = 0;
inline constexpr uint32_t DMA_MEMORY_TO_PERIPH = 1;
inline constexpr uint32_t DMA_PINC_DISABLE = 0;
inline constexpr uint32_t DMA_MINC_ENABLE = 1;
inline constexpr uint32_t DMA_PDATAALIGN_BYTE = 0;
inline constexpr uint32_t DMA_PDATAALIGN_WORD = 2;
inline constexpr uint32_t DMA_MDATAALIGN_BYTE = 0;
inline constexpr uint32_t DMA_MDATAALIGN_WORD = 2;
inline constexpr uint32_t DMA_NORMAL = 0;
inline constexpr uint32_t DMA_CIRCULAR = 1;
inline constexpr uint32_t DMA_PRIORITY_LOW = 0;
inline constexpr uint32_t DMA_FIFOMODE_DISABLE = 0;

struct DMA_InitTypeDef
{
    uint32_t Channel = DMA_CHANNEL_0;
    uint32_t Direction = DMA_PERIPH_TO_MEMORY;
    uint32_t PeriphInc = DMA_PINC_DISABLE;
    uint32_t MemInc = DMA_MINC_ENABLE;
    uint32_t PeriphDataAlignment = DMA_PDATAALIGN_WORD;
    uint32_t MemDataAlignment = DMA_MDATAALIGN_WORD;
    uint32_t Mode = DMA_NORMAL;
    uint32_t Priority = DMA_PRIORITY_LOW;
    uint32_t FIFOMode = DMA_FIFOMODE_DISABLE;
};

struct DMA_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    DMA_InitTypeDef Init;
    void* Parent = nullptr; // the peripheral handle the stream serves
};

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma);
// Called by the stream's interrupt vector; ends in the completion callback of its parent.
void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma);
