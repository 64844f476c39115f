// The battery measurement of the instrument hardware: ADC1 channel 13 behind a 22/37 divider.
#pragma once

namespace HWSETTINGS
{
inline constexpr unsigned kBatteryHistoryDepth = 50;
inline constexpr double kBatteryVRef = 2.5;
inline constexpr double kBatteryDividerRatio = 0.5945945945945946; // 22 / 37

// Creates the battery ADC object (once; called from HWSETTINGS::initialize).
void initializeBattery();
// Start and stop the battery conversions (HWSETTINGS::start / stop, sleep hooks).
void startBattery();
void stopBattery();
// Mean battery voltage of the last 50 samples in volts; 0 before initializeBattery.
double getVbattery();
} // namespace HWSETTINGS
