#include "BoardPeripherals.h"

#include "BaseSystem/StmAssert.h"
#include "BoardMap.h"

UART_HandleTypeDef huart3;
RTC_HandleTypeDef hrtc;

void MX_USART3_UART_Init()
{
    huart3.Instance = BoardMap::Trace::kUart;
    huart3.Init.BaudRate = BoardMap::Trace::kBaudRate;
    huart3.Init.WordLength = 8;
    huart3.Init.StopBits = 1;
    huart3.Init.Parity = 0;
    if (HAL_UART_Init(&huart3) != HAL_OK)
        Error_Handler();
}

void MX_RTC_Init()
{
    hrtc.Instance = Peripheral::RTC;
    if (HAL_RTC_Init(&hrtc) != HAL_OK)
        Error_Handler();
}
