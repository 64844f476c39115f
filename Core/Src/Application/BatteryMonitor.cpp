#include "Application/BatteryMonitor.h"

#include "Application/HwSettingsBattery.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Startup.h"
#include "HalTick.h"

#include <cstdint>

namespace
{
uint32_t tlast = 0;
}

void monitorBatteryVoltage()
{
    const uint32_t now = HAL_GetTick();
    if (static_cast<int32_t>(now - tlast) <= static_cast<int32_t>(kBatteryCheckIntervalMs))
        return;
    tlast = now;
    if (HWSETTINGS::getVbattery() < kBatteryLowVolts)
        Error::Signal(Error::Info(Error::SystemError, "Battery low"));
}

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Application, "BatteryMonitor", [] { tlast = 0; });
} // namespace

namespace APPLICATION
{
// The instrument's work in every main-loop pass: the battery check.
void loopfunctions()
{
    monitorBatteryVoltage();
}
} // namespace APPLICATION
