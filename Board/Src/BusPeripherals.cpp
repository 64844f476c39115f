// SPI1 (relay driver chain) and I2C1 (EEPROM, touch controller).
#include "BaseSystem/StmAssert.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"

SPI_HandleTypeDef hspi1;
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

void MX_I2C1_Init()
{
    hi2c1.Instance = BoardMap::I2cBus::kI2c;
    hi2c1.Init.ClockSpeed = BoardMap::I2cBus::kClockHz;
    if (HAL_I2C_Init(&hi2c1) != HAL_OK)
        Error_Handler();
}
