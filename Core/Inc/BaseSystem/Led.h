// The pulsating status LED on timer 3 channel 2 (compare 0xFFFF is dark).
#pragma once

#include <cstdint>

namespace LED
{
// Brightness per level: rising roughly cubically from 0 (levels 0 to 8) to 32767 (level 255).
extern const uint16_t pwmTable[256];

// Timer 3 as PWM, period 0xFFFF, the LED dark. Fails with _Error_Handler(12) or (13).
void init();
void setBrightness(uint8_t level);
// One step of the breathing pattern, at most every 8 ms.
void pulsate();
// Current level of the breathing pattern.
uint16_t level();
} // namespace LED

void ledInit();
