// The board as the HTTP control API shows it: state of the models, the relay switching log, the
// battery, the trace, reset and power. Runs in the firmware process.
#pragma once

#include <atomic>
#include <string>

namespace Sim::BoardApi
{
struct Context
{
    unsigned boot = 1; // starts of the firmware since velir-sim started
    std::string serialPort;
    std::string serialLink;
    // The battery voltage, shared with the supervisor so that it outlives a reset.
    std::atomic<double>* batteryVolts = nullptr;
};

// Connects the serial port and applies the start values of the board (before the firmware runs).
void startFirmwareSide(const Context& context, int serialMasterFd);
// Registers the routes of the control API.
void registerRoutes();
} // namespace Sim::BoardApi
