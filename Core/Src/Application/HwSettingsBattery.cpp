#include "Application/HwSettingsBattery.h"

#include "BaseSystem/Adc.h"
#include "BaseSystem/PowerOnState.h"
#include "BoardPeripherals.h"

namespace
{
Adc* g_battery = nullptr;
}

namespace HWSETTINGS
{
void initializeBattery()
{
    if (!g_battery)
        g_battery = new Adc(&hadc1, kBatteryHistoryDepth);
    Adc::setVRef(kBatteryVRef);
}

void startBattery()
{
    if (g_battery)
        g_battery->start();
}

void stopBattery()
{
    if (g_battery)
        g_battery->stop();
}

double getVbattery()
{
    return g_battery ? g_battery->readVoltage(0) / kBatteryDividerRatio : 0.0;
}

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Application, "HwSettingsBattery",
                                     []
                                     {
                                         delete g_battery;
                                         g_battery = nullptr;
                                     });
} // namespace
} // namespace HWSETTINGS
