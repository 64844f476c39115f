// Runs the firmware as the MCU runs it across resets: each start is a forked process, so RAM is
// gone at a reset, while the state folder keeps what survives (backup registers, reset flags,
// EEPROM). A firmware process that ends with Sim::kResetExitStatus is started again. One that a
// signal ends has crashed, which on the board is a reset the firmware does not see coming: it is
// recorded as one (SIGKILL as a brown-out, any other signal as a watchdog reset after the core
// stopped in a fault) and the firmware is started again, unless it keeps crashing. Any other end
// (normal exit, another status) ends the supervision.
//
//   Sim::SupervisorConfig config;
//   config.board.stateDir = "velir-state";
//   config.board.timeMode = Sim::TimeMode::RealTime;
//   config.firmware = [] { main(); };
//   Sim::SupervisorResult result = Sim::runSupervised(config);
#pragma once

#include "SimBoard.h"

#include <csignal>
#include <cstdio>
#include <functional>

namespace Sim
{
struct SupervisorConfig
{
    // The board of every start. An empty state folder means a temporary one for this run only.
    BoardConfig board;
    // Runs in the firmware process after Sim::configure (usually the firmware's main).
    std::function<void()> firmware;
    // Runs in the firmware process before the firmware, e.g. to open the front ends. Optional.
    std::function<void()> beforeFirmware;
    // Runs in the supervisor after every reset, before the next start (start counts from 1).
    // Optional.
    std::function<void(ResetCause cause, unsigned start)> onReset;
    // Where the board says what it does ("velir-sim: ..."); nullptr: nowhere.
    FILE* log = stderr;
    // Ends supervision after this many starts (0: no limit); for tests.
    unsigned maxStarts = 0;
    // Gives up when the firmware crashes this often within crashWindowMs of host time.
    unsigned crashLimit = 5;
    unsigned crashWindowMs = 60'000;
};

struct SupervisorResult
{
    int exitStatus = 0;  // of the last firmware process; 128 + signal if a signal ended it
    int signal = 0;      // the signal that ended it, 0 if none
    unsigned starts = 0; // firmware processes started
    unsigned resets = 0;
    unsigned bootloaderEntries = 0;
    unsigned crashes = 0;
    bool gaveUp = false; // the firmware crashed crashLimit times within crashWindowMs
};

// Runs until the firmware ends other than by a reset or a crash, keeps crashing, or
// stopSupervised() is called.
SupervisorResult runSupervised(const SupervisorConfig& config);
// The reset a firmware process ended by this signal stands for.
ResetCause crashResetCause(int signal);
// Ends the running firmware process and makes runSupervised return. Async-signal-safe.
void stopSupervised();
} // namespace Sim
