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
// changing what it measures. An idle simulated board (nothing came in for a while) does not wake
// for a conversion: it runs at the next pass, and the next one is counted from then, so the
// history holds one sample per idle pass (8 ms); input brings back one per millisecond.
inline constexpr uint64_t kMinConversionIntervalNs = 1'000'000;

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
