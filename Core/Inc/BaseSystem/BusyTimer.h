// The busy timer: a one-pulse timer re-armed at the end of every main-loop pass, so its flag is
// set exactly when a pass takes longer than the timer's period.
#pragma once

namespace BUSYTIMER
{
extern volatile bool busystate;     // set by the timer interrupt
extern volatile bool busySignalled; // a busy indication is shown

// Clears the flags and re-arms the timer for seconds (prescaler 8399 on the 72 MHz timer clock,
// so 0.5 s lasts about 0.58 s).
void init(double seconds);
void start();
void stop();
// Timer 13 interrupt.
void handleBusyTimer();
} // namespace BUSYTIMER
