#include "BaseSystem/Restart.h"

#include "BaseSystem/Trace.h"
#include "BoardMap.h"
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
    pin.Pin = BoardMap::kBootloaderRequest.mask();
    pin.Mode = GpioMode::OutputPushPull;
    pin.Pull = GpioPull::Up;
    HAL_GPIO_Init(BoardMap::kBootloaderRequest.port, &pin);
    HAL_GPIO_WritePin(BoardMap::kBootloaderRequest.port, pin.Pin, GPIO_PIN_SET);
    HAL_Delay(100);
    Hal::systemReset(); // the request line is still high
}
