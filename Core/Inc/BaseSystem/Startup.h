// Start-up and the main loop of the firmware.
#pragma once

#include <cstdint>

class Database;

// Brings up every service in its fixed order and runs the main loop; never returns.
[[noreturn]] void Start();
// The start-up steps before the main loop.
void startInstrument();
// One pass of the main loop (tests run passes one by one).
void mainLoopPass();

// The one database (the instrument's, once built).
Database* getDatabase();
const char* getDeviceName();
const char* getFWVersion();

// Mirrors whether the error queue holds entries onto the error indicator when that changes.
void monitorErrorQueue();
// The main loop's autosave step.
void autosave();

// Forgets the channels and the loop's state (tests).
void resetStartupState();

namespace APPLICATION
{
void initHw();
void startHw();
void sleepStart();
void sleepStop();
void drawSplashscreen();
void loopfunctions();
} // namespace APPLICATION

extern "C" int __io_putchar(int c);
