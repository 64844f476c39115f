// Clock tree of the simulated board: the core runs at 72 MHz from the PLL.
#include "HalRcc.h"

uint32_t SystemCoreClock = 72'000'000;
