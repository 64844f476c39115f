// UART, transmit only (the trace port).
#pragma once

#include "HalDef.h"

struct UART_InitTypeDef
{
    uint32_t BaudRate = 115200;
    uint32_t WordLength = 8;
    uint32_t StopBits = 1;
    uint32_t Parity = 0;
};

struct UART_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    UART_InitTypeDef Init;
};

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);
// Blocking; gives HAL_TIMEOUT if the bytes cannot leave within timeoutMs.
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* data, uint16_t size,
                                    uint32_t timeoutMs);
