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

namespace Hal
{
// Lets the core idle until the next millisecond tick, serving interrupts meanwhile. The main loop
// calls it between passes so that a pass runs at most once per tick; on the target it returns at
// once.
void waitForNextTick();
} // namespace Hal
