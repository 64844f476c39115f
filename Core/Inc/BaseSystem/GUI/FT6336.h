// FT6336 touch controller driver.
#pragma once

// Touch interrupt line (EXTI line 8): reads the touch registers.
void FT6336handleIrq();
