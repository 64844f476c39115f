// Handles of the board's peripherals, shared by the firmware modules that drive them.
#pragma once

#include "HalRtc.h"
#include "HalUart.h"

extern UART_HandleTypeDef huart3; // trace port
extern RTC_HandleTypeDef hrtc;

// Peripheral configuration; each stops in Error_Handler when the platform refuses it.
void MX_USART3_UART_Init();
void MX_RTC_Init();
