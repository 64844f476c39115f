// SPI masters: SPI1 (relay driver chain) and SPI2 (display), blocking transmit and transmit by
// DMA.
#include "HalSpi.h"

#include "../Registers/Bus.h"
#include "../Registers/Rcc.h"
#include "../Target.h"
#include "DmaStreams.h"

namespace
{
constexpr uint32_t kEmulatorTransmitTimeoutMs = 100;

Reg::Spi* spiOf(const SPI_HandleTypeDef* hspi)
{
    if (!hspi)
        return nullptr;
    if (hspi->Instance == Peripheral::SPI1)
        return &Reg::spi1();
    if (hspi->Instance == Peripheral::SPI2)
        return &Reg::spi2();
    return nullptr;
}
} // namespace

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi)
{
    Reg::Spi* spi = spiOf(hspi);
    const auto baud = ClockTree::spiBaudRateCode(hspi ? hspi->Init.BaudRatePrescaler : 0);
    if (!spi || !baud || !hspi->Init.Master || !hspi->Init.SoftwareNss)
        return HAL_ERROR;
    Reg::Rcc& rcc = Reg::rcc();
    if (hspi->Instance == Peripheral::SPI1)
    {
        rcc.APB2ENR = rcc.APB2ENR | Reg::RccBits::kSpi1;
        Target::routePin(BoardMap::Relays::kSck);
        Target::routePin(BoardMap::Relays::kMosi);
    }
    else
    {
        rcc.APB1ENR = rcc.APB1ENR | Reg::RccBits::kSpi2;
        Target::routePin(BoardMap::Display::kSck);
        Target::routePin(BoardMap::Display::kMosi);
    }
    (void)rcc.APB2ENR;
    using namespace Reg::SpiBits;
    spi->CR1 = 0;
    spi->CR2 = 0;
    spi->I2SCFGR = 0;
    // Software slave select held high internally, so the master never sees a mode fault.
    spi->CR1 = kMaster | kSsm | kSsi | (*baud << kBaudShift) |
               (hspi->Init.DataSize == SPI_DATASIZE_16BIT ? kDff16 : 0) |
               (hspi->Init.FirstBit == SPI_FIRSTBIT_LSB ? kLsbFirst : 0) |
               (hspi->Init.CLKPolarity == SPI_POLARITY_HIGH ? kCpol : 0) |
               (hspi->Init.CLKPhase == SPI_PHASE_2EDGE ? kCpha : 0);
    spi->CR1 = spi->CR1 | kEnable;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size,
                                   uint32_t timeoutMs)
{
    Reg::Spi* spi = spiOf(hspi);
    if (!spi || (!data && size))
        return HAL_ERROR;
    using namespace Reg::SpiBits;
    const bool words = spi->CR1 & kDff16;
    Target::Deadline deadline(timeoutMs);
    for (uint16_t i = 0; i < size; ++i)
    {
        while (!(spi->SR & kTxEmpty))
            if (deadline.expired())
                return HAL_TIMEOUT;
        if (words)
        {
            uint16_t w;
            __builtin_memcpy(&w, data + 2 * i, 2);
            spi->DR = w;
        }
        else
            spi->DR = data[i];
    }
    // The last frame has left when the shifter is idle; the unread receive side is dropped.
    while (!(spi->SR & kTxEmpty) || (spi->SR & kBusy))
        if (deadline.expired())
            return HAL_TIMEOUT;
    (void)spi->DR;
    (void)spi->SR;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit_DMA(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size)
{
    Reg::Spi* spi = spiOf(hspi);
    if (!spi || !data || size == 0 || !hspi->hdmatx || !Target::streamOf(hspi->hdmatx))
        return HAL_ERROR;
    using namespace Reg::SpiBits;
    if (spi->CR2 & kTxDmaEnable)
        return HAL_BUSY;
    // The emulator's DMA controllers read as zero: the bytes go out by polling and the transfer
    // is complete on return.
    if (Target::emulator())
    {
        const HAL_StatusTypeDef status = HAL_SPI_Transmit(hspi, data, size, kEmulatorTransmitTimeoutMs);
        if (status == HAL_OK)
            HAL_SPI_TxCpltCallback(hspi);
        return status;
    }
    Target::startStream(hspi->hdmatx, reinterpret_cast<uintptr_t>(&spi->DR), data, size);
    spi->CR2 = spi->CR2 | kTxDmaEnable;
    return HAL_OK;
}

namespace Target
{
void finishSpiTransmit(DMA_HandleTypeDef* hdma)
{
    auto* hspi = static_cast<SPI_HandleTypeDef*>(hdma->Parent);
    Reg::Spi* spi = spiOf(hspi);
    if (!spi)
        return;
    using namespace Reg::SpiBits;
    // The stream is done when the last byte is in the data register; the bus when it has left.
    waitFor(spi->SR, kTxEmpty, kTxEmpty, 2);
    waitFor(spi->SR, kBusy, 0, 2);
    spi->CR2 = spi->CR2 & ~kTxDmaEnable;
    (void)spi->DR;
    (void)spi->SR;
    HAL_SPI_TxCpltCallback(hspi);
}
} // namespace Target
