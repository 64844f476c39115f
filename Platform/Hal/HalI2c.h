// I2C master: device-ready probe and register (memory) transfers. One call is one bus
// transaction; addresses are in the 8-bit form (7-bit address shifted left by one).
#pragma once

#include "HalDef.h"

inline constexpr uint16_t I2C_MEMADD_SIZE_8BIT = 1;
inline constexpr uint16_t I2C_MEMADD_SIZE_16BIT = 2;

struct I2C_InitTypeDef
{
    uint32_t ClockSpeed = 100000; // Hz
};

struct I2C_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    I2C_InitTypeDef Init;
};

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c);
// Addresses the device up to `trials` times; HAL_OK as soon as it acknowledges.
HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint32_t trials,
                                        uint32_t timeoutMs);
HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint16_t memAddress,
                                    uint16_t memAddSize, const uint8_t* data, uint16_t size,
                                    uint32_t timeoutMs);
HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint16_t memAddress,
                                   uint16_t memAddSize, uint8_t* data, uint16_t size, uint32_t timeoutMs);
