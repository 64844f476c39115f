#include "BaseSystem/Restart.h"

#include "BaseSystem/Trace.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "HalTick.h"

void Restart()
{
    TraceTrace(5, "Restart");
    TraceFlushMessageQueue();
    Hal::systemReset();
}

void Bootloader()
{
    TraceTrace(5, "Bootloader");
    TraceFlushMessageQueue();
    GPIO_InitTypeDef pin;
    pin.Pin = GPIO_PIN_9;
    pin.Mode = GpioMode::OutputPushPull;
    pin.Pull = GpioPull::Up;
    HAL_GPIO_Init(GPIOB, &pin);
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_9, GPIO_PIN_SET);
    HAL_Delay(100);
    Hal::systemReset(); // PB9 is still high
}
