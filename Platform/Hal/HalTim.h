// Timers. Timer 5 is the 32-bit free-running counter of the board clock; the firmware reads it
// directly rather than through a handle. Timers 3 (LED PWM), 6 (watchdog pet timer) and 13 (busy
// timer) are driven through handles.
#pragma once

#include "HalDef.h"

namespace Hal
{
inline constexpr uint32_t kFreeRunningCounterHz = 72'000'000;

// Enables timer 5 with prescaler 0 and starts it counting up from 0.
void freeRunningCounterStart();
uint32_t freeRunningCounterRead();
} // namespace Hal

inline constexpr uint32_t TIM_COUNTERMODE_UP = 0;
inline constexpr uint32_t TIM_CLOCKDIVISION_DIV1 = 0;
inline constexpr uint32_t TIM_AUTORELOAD_PRELOAD_DISABLE = 0;
inline constexpr uint32_t TIM_AUTORELOAD_PRELOAD_ENABLE = 1;
inline constexpr uint32_t TIM_OPMODE_REPETITIVE = 0;
inline constexpr uint32_t TIM_OPMODE_SINGLE = 1;
inline constexpr uint32_t TIM_CLOCKSOURCE_INTERNAL = 0x1000;
inline constexpr uint32_t TIM_TRGO_RESET = 0;
inline constexpr uint32_t TIM_MASTERSLAVEMODE_DISABLE = 0;

inline constexpr uint32_t TIM_CHANNEL_1 = 0x0, TIM_CHANNEL_2 = 0x4, TIM_CHANNEL_3 = 0x8, TIM_CHANNEL_4 = 0xC;
inline constexpr uint32_t TIM_OCMODE_PWM1 = 0x60;
inline constexpr uint32_t TIM_OCMODE_PWM2 = 0x70;
inline constexpr uint32_t TIM_OCPOLARITY_HIGH = 0, TIM_OCPOLARITY_LOW = 2;
inline constexpr uint32_t TIM_OCNPOLARITY_HIGH = 0, TIM_OCNPOLARITY_LOW = 8;
inline constexpr uint32_t TIM_OCFAST_DISABLE = 0;
inline constexpr uint32_t TIM_OCIDLESTATE_RESET = 0;
inline constexpr uint32_t TIM_OCNIDLESTATE_RESET = 0;

struct TIM_Base_InitTypeDef
{
    uint32_t Prescaler = 0;
    uint32_t CounterMode = TIM_COUNTERMODE_UP;
    uint32_t Period = 0;
    uint32_t ClockDivision = TIM_CLOCKDIVISION_DIV1;
    uint32_t RepetitionCounter = 0;
    uint32_t AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
};

struct TIM_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    TIM_Base_InitTypeDef Init;
};

struct TIM_ClockConfigTypeDef
{
    uint32_t ClockSource = TIM_CLOCKSOURCE_INTERNAL;
};

struct TIM_MasterConfigTypeDef
{
    uint32_t MasterOutputTrigger = TIM_TRGO_RESET;
    uint32_t MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
};

struct TIM_OC_InitTypeDef
{
    uint32_t OCMode = TIM_OCMODE_PWM1;
    uint32_t Pulse = 0;
    uint32_t OCPolarity = TIM_OCPOLARITY_HIGH;
    uint32_t OCNPolarity = TIM_OCNPOLARITY_HIGH;
    uint32_t OCFastMode = TIM_OCFAST_DISABLE;
    uint32_t OCIdleState = TIM_OCIDLESTATE_RESET;
    uint32_t OCNIdleState = TIM_OCNIDLESTATE_RESET;
};

// Configuration takes the handle's Init; a running timer keeps running with the new values.
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_OnePulse_Init(TIM_HandleTypeDef* htim, uint32_t onePulseMode);
HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim, const TIM_ClockConfigTypeDef* config);
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        const TIM_MasterConfigTypeDef* config);
// Starts counting from 0 with the update interrupt enabled; in one-pulse mode the timer stops
// itself at the first update.
HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_Base_Stop_IT(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, const TIM_OC_InitTypeDef* config,
                                            uint32_t channel);
HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t channel);
HAL_StatusTypeDef HAL_TIMEx_PWMN_Start(TIM_HandleTypeDef* htim, uint32_t channel);
// Called by a timer's interrupt vector; calls HAL_TIM_PeriodElapsedCallback on an update.
void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim);

// Provided by the firmware.
void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim);

namespace Hal
{
// The capture/compare register of a channel (a PWM duty); takes effect at once.
void timerSetCompare(TIM_HandleTypeDef* htim, uint32_t channel, uint32_t value);
uint32_t timerGetCompare(TIM_HandleTypeDef* htim, uint32_t channel);
// Counts the timer's period again from 0 with the configuration it holds, its update flag cleared
// and its update interrupt on: the re-arm of a timer whose settings stay as they are, without
// configuring it anew. Also starts a stopped timer or a one-pulse timer that has run out.
HAL_StatusTypeDef timerRestart(TIM_HandleTypeDef* htim);
} // namespace Hal
