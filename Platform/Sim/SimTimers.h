// Timers of the simulated board, as tests and the control API see them.
#pragma once

#include "HalDef.h"

#include <cstdint>

namespace Sim::Timers
{
// The clock of timers 3, 6 and 13 (APB1 timer clock) and of the free-running timer 5.
inline constexpr uint32_t kTimerClockHz = 72'000'000;

bool running(Peripheral timer);
uint32_t prescaler(Peripheral timer);
uint32_t period(Peripheral timer);
bool onePulse(Peripheral timer);
// Capture/compare register of a channel (0..3) and whether its output (or its complementary
// output) was started.
uint32_t compare(Peripheral timer, unsigned channel);
bool outputStarted(Peripheral timer, unsigned channel);
bool complementaryStarted(Peripheral timer, unsigned channel);
// Number of update events (period ends) so far.
uint64_t updates(Peripheral timer);

// Rate of timer 5 relative to the tick for fault tests (1.0 = correct): models a timer clock
// that does not run at the frequency the firmware assumes.
void setFreeRunningRate(double rate);
} // namespace Sim::Timers

namespace Sim::Led
{
// The status LED on timer 3 channel 2: compare 0xFFFF is dark, the lower the brighter.
uint32_t compare();
// True while the LED gives no light (PWM not started, or compare at or above the period).
bool dark();
} // namespace Sim::Led
