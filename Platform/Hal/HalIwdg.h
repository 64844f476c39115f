// Independent watchdog: clocked by the 32 kHz low-speed oscillator; once started it runs until
// the next reset and resets the core when it is not refreshed within its period.
#pragma once

#include "HalDef.h"

// Prescaler codes: divide the oscillator by 4 << code.
inline constexpr uint32_t IWDG_PRESCALER_4 = 0, IWDG_PRESCALER_8 = 1, IWDG_PRESCALER_16 = 2,
                          IWDG_PRESCALER_32 = 3, IWDG_PRESCALER_64 = 4, IWDG_PRESCALER_128 = 5,
                          IWDG_PRESCALER_256 = 6;
inline constexpr uint32_t IWDG_RELOAD_MAX = 0x0FFF;
inline constexpr uint32_t kLsiHz = 32'000;

struct IWDG_InitTypeDef
{
    uint32_t Prescaler = IWDG_PRESCALER_4;
    uint32_t Reload = IWDG_RELOAD_MAX;
};

struct IWDG_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    IWDG_InitTypeDef Init;
};

// Starts the watchdog (or gives it new values) and reloads its counter.
HAL_StatusTypeDef HAL_IWDG_Init(IWDG_HandleTypeDef* hiwdg);
HAL_StatusTypeDef HAL_IWDG_Refresh(IWDG_HandleTypeDef* hiwdg);

namespace Hal
{
// The debug-freeze bit: the watchdog stops while a debugger halts the core.
void watchdogFreezeInDebug(bool freeze);
} // namespace Hal
