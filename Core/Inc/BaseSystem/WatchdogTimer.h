// The independent watchdog and the timer that feeds it while the core sleeps.
#pragma once

class WatchdogTimer
{
public:
    // Re-initialises the watchdog: prescaler code 5 (÷128), reload 4095, about 16 s on the
    // 32 kHz oscillator; frozen while a debugger halts the core. Fails with _Error_Handler(5).
    static void Init();
    // Reloads the watchdog unless refreshing is disabled.
    static void Refresh();
    // The independent-watchdog flag of the reset-cause register.
    static bool GetResetFlag();
    // Clears all reset-cause flags.
    static void ClearResetFlag();

    static bool m_EnableRefresh;
};

namespace WatchdogPetTimer
{
// Timer 6, prescaler 8399, period seconds × 10 000 − 1; prepared, not started.
void init(double seconds);
void start();
void stop();
// Timer 6 interrupt: refreshes the watchdog.
void handleWatchdogPetTimer();
} // namespace WatchdogPetTimer
