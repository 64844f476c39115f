// The trace UART, transmit by polling.
#include "HalUart.h"

#include "../Registers/Bus.h"
#include "../Registers/Rcc.h"
#include "../Target.h"

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart)
{
    if (!huart || huart->Instance != Peripheral::USART3 || huart->Init.WordLength != 8 ||
        huart->Init.Parity != 0)
        return HAL_ERROR;
    const auto brr = ClockTree::usartBrr(Target::clocks().pclk1, huart->Init.BaudRate);
    if (!brr || (huart->Init.StopBits != 1 && huart->Init.StopBits != 2))
        return HAL_ERROR;
    Reg::rcc().APB1ENR = Reg::rcc().APB1ENR | Reg::RccBits::kUsart3;
    (void)Reg::rcc().APB1ENR;
    Target::routePin(BoardMap::Trace::kTx);
    Target::routePin(BoardMap::Trace::kRx, false, true);
    Reg::Usart& u = Reg::usart3();
    u.CR1 = 0;
    u.BRR = *brr;
    u.CR2 = huart->Init.StopBits == 2 ? 2u << 12 : 0;
    u.CR3 = 0;
    u.CR1 = Reg::UsartBits::kEnable | Reg::UsartBits::kTxEnable | Reg::UsartBits::kRxEnable;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* data, uint16_t size,
                                    uint32_t timeoutMs)
{
    if (!huart || huart->Instance != Peripheral::USART3 || (!data && size))
        return HAL_ERROR;
    Reg::Usart& u = Reg::usart3();
    Target::Deadline deadline(timeoutMs);
    for (uint16_t i = 0; i < size; ++i)
    {
        while (!(u.SR & Reg::UsartBits::kTxEmpty))
            if (deadline.expired())
                return HAL_TIMEOUT;
        u.DR = data[i];
    }
    return HAL_OK;
}
