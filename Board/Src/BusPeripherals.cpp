// SPI1 (relay driver chain), SPI2 (display) and I2C1 (EEPROM, touch controller).
#include "BaseSystem/StmAssert.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"

SPI_HandleTypeDef hspi1;
SPI_HandleTypeDef hspi2;
DMA_HandleTypeDef hdma_spi2_tx;
I2C_HandleTypeDef hi2c1;

void MX_SPI1_Init()
{
    hspi1.Instance = BoardMap::Relays::kSpi;
    hspi1.Init.Master = true;
    hspi1.Init.DataSize = SPI_DATASIZE_16BIT;
    hspi1.Init.CLKPolarity = SPI_POLARITY_LOW;
    hspi1.Init.CLKPhase = SPI_PHASE_1EDGE;
    hspi1.Init.SoftwareNss = true;
    hspi1.Init.BaudRatePrescaler = 8;
    hspi1.Init.FirstBit = SPI_FIRSTBIT_MSB;
    if (HAL_SPI_Init(&hspi1) != HAL_OK)
        Error_Handler();
}

void MX_SPI2_Init()
{
    hspi2.Instance = BoardMap::Display::kSpi;
    hspi2.Init.Master = true;
    hspi2.Init.DataSize = SPI_DATASIZE_8BIT;
    hspi2.Init.CLKPolarity = SPI_POLARITY_LOW;
    hspi2.Init.CLKPhase = SPI_PHASE_1EDGE;
    hspi2.Init.SoftwareNss = true;
    hspi2.Init.BaudRatePrescaler = 2; // 18 MHz from the 36 MHz bus
    hspi2.Init.FirstBit = SPI_FIRSTBIT_MSB;
    if (HAL_SPI_Init(&hspi2) != HAL_OK)
        Error_Handler();

    hdma_spi2_tx.Instance = BoardMap::Display::kTxDma.instance;
    hdma_spi2_tx.Init.Channel = BoardMap::Display::kTxDma.channel;
    hdma_spi2_tx.Init.Direction = DMA_MEMORY_TO_PERIPH;
    hdma_spi2_tx.Init.PeriphInc = DMA_PINC_DISABLE;
    hdma_spi2_tx.Init.MemInc = DMA_MINC_ENABLE;
    hdma_spi2_tx.Init.PeriphDataAlignment = DMA_PDATAALIGN_BYTE;
    hdma_spi2_tx.Init.MemDataAlignment = DMA_MDATAALIGN_BYTE;
    hdma_spi2_tx.Init.Mode = DMA_NORMAL;
    hdma_spi2_tx.Init.Priority = DMA_PRIORITY_LOW;
    hdma_spi2_tx.Init.FIFOMode = DMA_FIFOMODE_DISABLE;
    hdma_spi2_tx.Parent = &hspi2;
    if (HAL_DMA_Init(&hdma_spi2_tx) != HAL_OK)
        Error_Handler();
    hspi2.hdmatx = &hdma_spi2_tx;
}

void MX_I2C1_Init()
{
    hi2c1.Instance = BoardMap::I2cBus::kI2c;
    hi2c1.Init.ClockSpeed = BoardMap::I2cBus::kClockHz;
    if (HAL_I2C_Init(&hi2c1) != HAL_OK)
        Error_Handler();
}
