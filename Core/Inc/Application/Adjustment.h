// Adjustment (calibration) data: contact resistance of one relay, residual resistances of the
// long and the short current loop, and optional measured resistances of single relay settings
// (stages). Lives in RAM, stored in its own EEPROM area behind a version word.
#pragma once

#include <cstdint>

namespace ADJUSTMENT
{
inline constexpr uint16_t Version = 9;
inline constexpr long LongLoopStages = 500;
inline constexpr long ShortLoopStages = 10;

// Also the stored form: little-endian, no padding.
struct tAdjustmentData
{
    double relayResistance;
    double longLoopResistance;
    double shortLoopResistance;
    float longLoopStageResistance[LongLoopStages];
    float shortLoopStageResistance[ShortLoopStages];
};
static_assert(sizeof(tAdjustmentData) == 2064, "stored adjustment record has a fixed size");

extern tAdjustmentData m_AdjustmentData;
extern uint16_t m_version;

void setDefaults();

void setRelayResistance(double v);
double getRelayResistance();
void setLongLoopResistance(double v);
double getLongLoopResistance();
void setShortLoopResistance(double v);
double getShortLoopResistance();
// Stages 0 ... 499 and 0 ... 9; others read as not measured and are not stored.
void setLongLoopStageResistance(long i, double v);
double getLongLoopStageResistance(long i);
void setShortLoopStageResistance(long i, double v);
double getShortLoopStageResistance(long i);

// Nonzero on success.
int save();
// Loads the stored record; nonzero if it was loaded, else the defaults are in force.
int recall();
} // namespace ADJUSTMENT
