// Power control: the core's sleep mode.
#pragma once

#include "HalDef.h"

inline constexpr uint32_t PWR_MAINREGULATOR_ON = 0;
inline constexpr uint32_t PWR_LOWPOWERREGULATOR_ON = 1;
inline constexpr uint8_t PWR_SLEEPENTRY_WFI = 1;
inline constexpr uint8_t PWR_SLEEPENTRY_WFE = 2;

// Stops the core clock until an interrupt; returns after the interrupt was served.
void HAL_PWR_EnterSLEEPMode(uint32_t regulator, uint8_t entry);
