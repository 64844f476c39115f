#include "FreshFirmware.h"

#include "BaseSystem/Clock.h"
#include "BaseSystem/PowerOnState.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalCortex.h"
#include "SimGpio.h"
#include "SimUart.h"

void restartFirmwareState(const Sim::BoardConfig& config, std::FILE* traceSink, bool captureTrace)
{
    Hal::enableInterrupts();
    Sim::configure(config);
    Sim::Gpio::resetPins();
    Sim::Uart::setSink(traceSink);
    Sim::Uart::setCapture(captureTrace);
    // RAM as after a reset: every module that registered its state (BaseSystem/PowerOnState.h).
    PowerOnState::restoreAll();
    // The first steps of the start-up: the peripherals the tests use without starting the firmware.
    MX_USART3_UART_Init();
    MX_RTC_Init();
    MX_SPI1_Init();
    MX_SPI2_Init();
    HAL_NVIC_EnableIRQ(BoardMap::Display::kTxDma.irq);
    MX_I2C1_Init();
    clockInit();
}
