// The ADC of the simulated board and the battery it measures.
#pragma once

#include "HalDef.h"

#include <cstdint>

namespace Sim::Adc
{
// The board's ADC reference (VREF+).
inline constexpr double kReferenceVolts = 2.5;
// Conversions are delivered at most once per this much simulated time. The chip converts every
// 55 us; the firmware only keeps a running mean, so coarser steps keep the host idle without
// changing what it measures. An idle simulated board runs a main-loop pass every 8 ms; one
// conversion per pass keeps each of them served (none merge into one interrupt).
inline constexpr uint64_t kMinConversionIntervalNs = 8'000'000;

bool running(Peripheral adc);
// Voltage at the pin of an input channel (0..18); clamped to 0..VREF+ by the conversion.
void setChannelVolts(unsigned channel, double volts);
double channelVolts(unsigned channel);
uint64_t conversions(Peripheral adc);
} // namespace Sim::Adc

namespace Sim::Battery
{
// The battery reaches ADC1 channel 13 (PC3) through a 22/37 divider.
inline constexpr unsigned kAdcChannel = 13;
inline constexpr double kDividerRatio = 22.0 / 37.0;
inline constexpr double kInitialVolts = 3.7;

// Safe from any thread.
void setVolts(double volts);
double volts();
} // namespace Sim::Battery
