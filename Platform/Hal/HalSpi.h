// SPI master: blocking transmit and transmit by DMA. Only the configuration fields the firmware
// sets are declared.
#pragma once

#include "HalDef.h"
#include "HalDma.h"

enum class SpiDataSize : uint8_t
{
    Bits8,
    Bits16,
};
inline constexpr SpiDataSize SPI_DATASIZE_8BIT = SpiDataSize::Bits8;
inline constexpr SpiDataSize SPI_DATASIZE_16BIT = SpiDataSize::Bits16;

enum class SpiFirstBit : uint8_t
{
    Msb,
    Lsb,
};
inline constexpr SpiFirstBit SPI_FIRSTBIT_MSB = SpiFirstBit::Msb;
inline constexpr SpiFirstBit SPI_FIRSTBIT_LSB = SpiFirstBit::Lsb;

inline constexpr uint8_t SPI_POLARITY_LOW = 0, SPI_POLARITY_HIGH = 1;
inline constexpr uint8_t SPI_PHASE_1EDGE = 0, SPI_PHASE_2EDGE = 1;

struct SPI_InitTypeDef
{
    bool Master = true;
    SpiDataSize DataSize = SpiDataSize::Bits8;
    uint8_t CLKPolarity = SPI_POLARITY_LOW;
    uint8_t CLKPhase = SPI_PHASE_1EDGE;
    bool SoftwareNss = true;
    uint16_t BaudRatePrescaler = 2; // divider of the bus clock: 2, 4, ... 256
    SpiFirstBit FirstBit = SpiFirstBit::Msb;
};

struct SPI_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    SPI_InitTypeDef Init;
    DMA_HandleTypeDef* hdmatx = nullptr; // transmit stream, for HAL_SPI_Transmit_DMA
};

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi);
// Sends size data units (bytes, or 16-bit words read from data as native uint16_t in 16-bit
// mode) in order; blocks until the last one has left or timeoutMs passed.
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size,
                                   uint32_t timeoutMs);
// Starts sending size data units from data by the transmit DMA stream and returns at once; data
// must stay untouched until HAL_SPI_TxCpltCallback. HAL_BUSY while a transfer is still running.
HAL_StatusTypeDef HAL_SPI_Transmit_DMA(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size);

// Provided by the firmware: the transmit DMA transfer of hspi has ended (interrupt context).
void HAL_SPI_TxCpltCallback(SPI_HandleTypeDef* hspi);
