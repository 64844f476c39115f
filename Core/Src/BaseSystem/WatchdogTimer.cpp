#include "BaseSystem/WatchdogTimer.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/StmAssert.h"
#include "BoardPeripherals.h"
#include "HalCortex.h"

bool WatchdogTimer::m_EnableRefresh = true;

namespace
{
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "WatchdogTimer",
                                     [] { WatchdogTimer::m_EnableRefresh = true; });
} // namespace

void WatchdogTimer::Init()
{
    hiwdg.Instance = Peripheral::IWDG;
    hiwdg.Init.Prescaler = IWDG_PRESCALER_128;
    hiwdg.Init.Reload = 4095;
    if (HAL_IWDG_Init(&hiwdg) != HAL_OK)
        _Error_Handler(ERRH_WATCHDOG_INIT);
    Hal::watchdogFreezeInDebug(true);
}

void WatchdogTimer::Refresh()
{
    if (m_EnableRefresh)
        HAL_IWDG_Refresh(&hiwdg);
}

bool WatchdogTimer::GetResetFlag()
{
    return (Hal::readResetFlags() & Hal::ResetFlag::IndependentWatchdog) != 0;
}

void WatchdogTimer::ClearResetFlag()
{
    Hal::clearResetFlags();
}
