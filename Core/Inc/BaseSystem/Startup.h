// Start-up of the firmware: every service in its fixed order, then the main loop.
#pragma once

// Brings up every service in its fixed order and runs the main loop; never returns.
[[noreturn]] void Start();
// The start-up steps before the main loop.
void startInstrument();

namespace APPLICATION
{
void initHw();
void startHw();
void sleepStart();
void sleepStop();
void drawSplashscreen();
void loopfunctions();
} // namespace APPLICATION
