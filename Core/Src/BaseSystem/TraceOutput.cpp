// Every character of the trace leaves through UART3.
#include "BaseSystem/Trace.h"
#include "BoardPeripherals.h"
#include "HalUart.h"

extern "C" int __io_putchar(int c)
{
    uint8_t byte = static_cast<uint8_t>(c);
    HAL_UART_Transmit(&huart3, &byte, 1, 0xFFFF);
    return c;
}
