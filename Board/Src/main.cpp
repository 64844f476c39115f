// Power-on entry: configures the microcontroller and hands over to Start.
#include "BaseSystem/Clock.h"
#include "BaseSystem/Startup.h"
#include "BoardPeripherals.h"
#include "HalTick.h"

int main()
{
    HAL_Init();
    MX_RTC_Init();
    MX_USART3_UART_Init();
    MX_SPI1_Init();
    MX_I2C1_Init();
    clockInit();
    Start();
}
