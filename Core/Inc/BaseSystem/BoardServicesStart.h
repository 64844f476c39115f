// The first steps of the start, which bring up the board services before the instrument:
//  1. trace, USB interrupt masked, free-running clock;
//  2. the banner; 3. device name with serial number and the firmware version;
//  4. the restart record: counts a watchdog reset (unless scratchpad flag bit 3 asks not to),
//     reports and clears the fault code of the last stop, clears the reset-cause flags;
//  5. the 100 ms timer self-test (a failure stops with fault code 11);
//  6. the watchdog re-initialised to its running period (about 16 s).
// Start calls this first, then brings up the instrument.
#pragma once

void StartBoardServices();

// The parts of StartBoardServices, for callers that need them one by one.
void StartPrintBanner();
void StartRestartRecord();
void testTimer();
