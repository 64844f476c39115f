#include "BaseSystem/SlowTimer.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/WatchdogTimer.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"

namespace WatchdogPetTimer
{
void init(double seconds)
{
    htim6.Instance = BoardMap::Timers::kWatchdogPet;
    htim6.Init.Prescaler = SlowTimer::kPrescaler;
    htim6.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim6.Init.Period = SlowTimer::periodFor(seconds);
    htim6.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_ENABLE;
    if (HAL_TIM_Base_Init(&htim6) != HAL_OK)
        Error_Handler();
    TIM_ClockConfigTypeDef clock;
    clock.ClockSource = TIM_CLOCKSOURCE_INTERNAL;
    if (HAL_TIM_ConfigClockSource(&htim6, &clock) != HAL_OK)
        Error_Handler();
    TIM_MasterConfigTypeDef master;
    master.MasterOutputTrigger = TIM_TRGO_RESET;
    master.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
    if (HAL_TIMEx_MasterConfigSynchronization(&htim6, &master) != HAL_OK)
        Error_Handler();
}

void start()
{
    HAL_TIM_Base_Start_IT(&htim6);
}

void stop()
{
    HAL_TIM_Base_Stop_IT(&htim6);
}

void handleWatchdogPetTimer()
{
    WatchdogTimer::Refresh();
}
} // namespace WatchdogPetTimer
