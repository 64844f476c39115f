// Sleep timer and the sleep/wake sequence.
#pragma once

namespace SYSTEM
{
using Hook = void (*)();

inline constexpr unsigned long kInitialSleepTimeoutMs = 100000;

// The hooks run around sleeping: stop before, start after (either may be null).
void init(Hook start, Hook stop);
void setSleepTimeMs(unsigned long ms);
void restartSleepTimer();
void enableSleepTimer(bool enable);
// True when the sleep timer is enabled and its deadline has passed.
bool checkSleepTimer();
// Sleeps until a touch signals a wake-up; returns at once when already sleeping.
void sleep();
// Touch interrupt: ends the sleep (ignored while awake).
void signalwakeup();
bool isSleeping();
} // namespace SYSTEM
