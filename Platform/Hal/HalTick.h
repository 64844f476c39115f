// Millisecond tick and blocking delay.
#pragma once

#include "HalDef.h"

HAL_StatusTypeDef HAL_Init();
uint32_t HAL_GetTick();
// Blocks for at least ms milliseconds; interrupts keep being served meanwhile.
void HAL_Delay(uint32_t ms);
void HAL_SuspendTick();
void HAL_ResumeTick();
void HAL_IncTick();
