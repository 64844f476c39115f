// The board as the HTTP control API shows it: state of the models, the relay switching log, the
// battery, the trace, reset and power. Runs in the firmware process.
#pragma once

#include <string>

namespace Sim::BoardApi
{
struct Context
{
    unsigned boot = 1; // starts of the firmware since velir-sim started
    std::string serialPort;
    std::string serialLink;
    double tolerance = 0.0;       // relay board parts: relative deviation, drawn from seed
    double wiringTolerance = 0.0; // its wiring and leads, and its contacts, each kind as a whole
    uint32_t seed = 1;
};

// What belongs to the board rather than to the firmware and so outlives a reset of it: the
// battery voltage (the latching relays are kept in the state folder). Called once in the
// supervisor, before the first firmware process starts; false when the shared memory cannot be
// had.
bool keepAcrossResets(double batteryVolts);

// Connects the serial port and applies the start values of the board (before the firmware runs).
void startFirmwareSide(const Context& context, int serialMasterFd);
// Registers the routes of the control API.
void registerRoutes();
} // namespace Sim::BoardApi
