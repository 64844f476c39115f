#include "FreshFirmware.h"

#include "Application/Adjustment.h"
#include "Application/BatteryMonitor.h"
#include "Application/HwSettings.h"
#include "Application/HwSettingsBattery.h"
#include "BaseSystem/BusyTimer.h"
#include "BaseSystem/Clock.h"
#include "BaseSystem/Eeprom.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/Led.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/Scratchpad.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/System.h"
#include "BaseSystem/Trace.h"
#include "BaseSystem/WatchdogTimer.h"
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
    Trace::resetState();
    Scratchpad::resetCache();
    ScpiStatus::resetState();
    Error::resetState();
    StmAssert::bEnable = true;
    BUSYTIMER::resetState();
    SYSTEM::resetState();
    LED::resetState();
    HWSETTINGS::resetBattery();
    resetBatteryMonitor();
    WatchdogTimer::m_EnableRefresh = true;
    MX_USART3_UART_Init();
    MX_RTC_Init();
    MX_SPI1_Init();
    MX_I2C1_Init();
    clockInit();
    EEPROM::Stream::Close();
    HWSETTINGS::resetState();
    ADJUSTMENT::setDefaults();
}
