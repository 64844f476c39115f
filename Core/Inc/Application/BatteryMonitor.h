// The periodic battery check of the main loop.
#pragma once

inline constexpr double kBatteryLowVolts = 3.0;
inline constexpr unsigned kBatteryCheckIntervalMs = 10000;

// Every 10 s: a battery below 3.0 V signals -310 "Battery low".
void monitorBatteryVoltage();
