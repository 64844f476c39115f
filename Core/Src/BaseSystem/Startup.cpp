#include "BaseSystem/Startup.h"

#include "BaseSystem/Clock.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/Trace.h"
#include "BoardPeripherals.h"
#include "HalTick.h"
#include "HalUart.h"

namespace
{
uint8_t g_lastErrorState = 0;
} // namespace

const char* getDeviceName() { return "VELIR"; }
const char* getFWVersion() { return "1.4.2"; }

extern "C" int __io_putchar(int c)
{
    uint8_t byte = static_cast<uint8_t>(c);
    HAL_UART_Transmit(&huart3, &byte, 1, 0xFFFF);
    return c;
}

void startInstrument()
{
    TraceInit();
    clockInit();
}

void monitorErrorQueue()
{
    const uint8_t state = Error::Count() != 0 ? 1 : 0;
    if (state != g_lastErrorState)
        g_lastErrorState = state; // the error indicator of the screen takes it from here
}

void autosave() {}

void mainLoopPass()
{
    clockUpdate();
    TraceFlushMessageQueue();
    monitorErrorQueue();
    autosave();
}

void Start()
{
    startInstrument();
    for (;;)
    {
        mainLoopPass();
        Hal::waitForNextTick();
    }
}

void resetStartupState()
{
    g_lastErrorState = 0;
}

namespace APPLICATION
{
void initHw() {}
void startHw() {}
void sleepStart() {}
void sleepStop() {}
void drawSplashscreen() {}
} // namespace APPLICATION
