#include "BaseSystem/BusyTimer.h"

#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/SlowTimer.h"
#include "BaseSystem/StmAssert.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"

#include <cstdint>

namespace BUSYTIMER
{
volatile bool busystate = false;
volatile bool busySignalled = false;

namespace
{
constexpr uint32_t kNotConfigured = UINT32_MAX;
// The period timer 13 was last configured with by init().
uint32_t g_configuredPeriod = kNotConfigured;
} // namespace

void init(double seconds)
{
    if (busystate && busySignalled)
        ErrorButton::setBusyState(false);
    busystate = false;
    busySignalled = false;
    const uint32_t period = SlowTimer::periodFor(seconds);
    // Every loop pass re-arms it with the same period: counting from 0 again is enough.
    if (period == g_configuredPeriod)
    {
        if (Hal::timerRestart(&htim13) != HAL_OK)
            Error_Handler();
        return;
    }
    HAL_TIM_Base_Stop_IT(&htim13);
    htim13.Instance = BoardMap::Timers::kBusy;
    htim13.Init.Prescaler = SlowTimer::kPrescaler;
    htim13.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim13.Init.Period = period;
    htim13.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim13.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
    if (HAL_TIM_Base_Init(&htim13) != HAL_OK)
        Error_Handler();
    if (HAL_TIM_OnePulse_Init(&htim13, TIM_OPMODE_SINGLE) != HAL_OK)
        Error_Handler();
    if (HAL_TIM_Base_Start_IT(&htim13) != HAL_OK)
        Error_Handler();
    g_configuredPeriod = period;
}

void start()
{
    HAL_TIM_Base_Start_IT(&htim13);
}

void stop()
{
    HAL_TIM_Base_Stop_IT(&htim13);
}

void handleBusyTimer()
{
    busystate = true;
}

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "BusyTimer",
                                     []
                                     {
                                         busystate = false;
                                         busySignalled = false;
                                         g_configuredPeriod = kNotConfigured;
                                     });
} // namespace
} // namespace BUSYTIMER
