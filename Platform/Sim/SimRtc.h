// The RTC of the simulated board, as tests and the control API see it.
#pragma once

namespace Sim::Rtc
{
// Alarm 0 (A) or 1 (B) armed with its interrupt.
bool alarmArmed(unsigned alarm);
} // namespace Sim::Rtc
