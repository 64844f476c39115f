// The command line of velir-sim.
#pragma once

#include "SimBoard.h"

#include <optional>
#include <string>
#include <vector>

namespace Sim
{
struct Options
{
    std::string stateDir = "./velir-state";
    bool fast = false;
    std::array<uint32_t, 3> uniqueId = BoardConfig{}.uniqueId;
    std::optional<double> batteryVolts;
    std::string bindAddress = "127.0.0.1";
    int httpPort = 8080;   // 0: any free port; -1: no HTTP API
    std::string traceFile; // empty: standard error
    bool usbip = false;    // export the USB device over USB/IP instead of the built-in host
    int usbipPort = 3240;
    int scpiPort = 5025; // raw SCPI socket of the built-in host; -1: none
    // A board as built: every component of the relay board off its nominal value by up to
    // tolerancePercent, and on top its wiring and leads as a whole, and its relay contacts as a
    // whole, by up to wiringTolerancePercent; the deviations drawn from seed (the same seed, the
    // same board).
    double tolerancePercent = 0.0;
    double wiringTolerancePercent = 0.0;
    uint32_t seed = 1;
    bool help = false;
};

// Parses argv (without the program name). On an error returns nullopt with the reason in error.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
const char* usageText();
} // namespace Sim
