#include "FirmwareTest.h"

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
#include "SimEeprom.h"
#include "SimGpio.h"
#include "SimRelayBoard.h"
#include "SimUart.h"

#include <unistd.h>

void FirmwareTest::SetUp()
{
    m_config = Sim::BoardConfig{};
    // A fresh board: blank EEPROM, every relay open.
    Sim::Eeprom::reset();
    restartBoard(false);
    Sim::RelayBoard::reset();
}

void FirmwareTest::TearDown()
{
    Sim::setResetHandler(nullptr);
    Sim::Uart::setCapture(false);
    Sim::Uart::setSink(stderr);
    if (!m_stateDir.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all(m_stateDir, ec);
    }
}

const std::filesystem::path& FirmwareTest::stateDir()
{
    if (m_stateDir.empty())
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_stateDir =
            std::filesystem::temp_directory_path() /
            ("velir-test-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_stateDir);
        std::filesystem::create_directories(m_stateDir);
    }
    return m_stateDir;
}

void FirmwareTest::restartBoard(bool withStateDir)
{
    m_config.stateDir = withStateDir ? stateDir().string() : std::string();
    Hal::enableInterrupts();
    Sim::configure(m_config);
    Sim::Gpio::resetPins();
    Sim::Uart::setSink(nullptr);
    Sim::Uart::setCapture(true);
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

std::string FirmwareTest::takeTrace()
{
    return Sim::Uart::takeCaptured();
}

void FirmwareTest::advanceMs(double ms)
{
    Sim::advanceNs(static_cast<uint64_t>(ms * 1e6));
}
