// The DMA streams as the drivers of the ADC and the SPI use them.
#pragma once

#include "HalDma.h"

#include "../Registers/Bus.h"
#include "../Target.h"

namespace Target
{
const BoardMap::DmaStream* streamOf(const DMA_HandleTypeDef* hdma);
// Programs addresses and count and enables the stream configured by HAL_DMA_Init.
void startStream(const DMA_HandleTypeDef* hdma, uint32_t periphAddress, const void* memory, uint32_t count);
void stopStream(const DMA_HandleTypeDef* hdma);
// The transmit stream of an SPI (its Parent) has ended: waits for the bus and reports it.
void finishSpiTransmit(DMA_HandleTypeDef* hdma);
} // namespace Target
