// The decade hardware: relay patterns of the eight decade groups, the TLC59284 driver chain that
// pulses their coils, the switching modes, the relay coil supply, the bypass relay that picks
// the long or the short current loop, and the resistance model built on the adjustment data.
//
// A relay pattern is eight groups of six characters joined by ',' (group 0 = 0.1 ohm decade):
// '1' pulses the closing coil, '0' the opening coil, 'X' leaves the relay as it is.
#pragma once

#include "Application/HwSettingsBattery.h"

#include <cstdint>
#include <string>
#include <vector>

class TLC59284;

namespace HWSETTINGS
{
inline constexpr int DECADES = 8;
inline constexpr int RELAYSPERDECADE = 6;
inline constexpr size_t PATTERNLENGTH = (RELAYSPERDECADE + 1) * DECADES - 1;

// Eight driver words, word k for decade group k.
using TLC59284ChainPattern = std::vector<uint16_t>;

enum tSwitchingMode : uint8_t
{
    SwitchingNormal = 0,
    SwitchingMake = 1,  // make-before-break
    SwitchingBreak = 2, // break-before-make
};

extern const char* const SWITCHPATTERN[10];

extern std::string m_switchpattern; // believed relay state; empty = unknown
extern tSwitchingMode m_SwitchingMode;
extern bool m_usebypass; // true = short loop
extern bool m_enablevcc;
extern double m_actualresistance; // NaN after a direct relay operation
extern double m_DecadeTraceResistance;
extern bool m_enablestagecalibration;
extern TLC59284* m_tlc;

// Keeps the relay coil supply (PC10) on for its lifetime; nested guards switch it once.
class VccSetter
{
public:
    VccSetter();
    ~VccSetter();
    VccSetter(const VccSetter&) = delete;
    VccSetter& operator=(const VccSetter&) = delete;
    static int m_count;
};

void initialize();
// Start / stop the battery ADC.
void start();
void stop();

// Forgets the relay state: the next switching drives every relay (*RST).
void reset();

// The six characters of a decade group set to digit; "XXXXXX" (and an assertion) for a digit
// outside 0 to 9.
const char* decadeGroup(int32_t digit);
std::string DecadeSwitchpattern(int32_t digit);
std::string patternOfStage(long stage);
TLC59284ChainPattern computeTLC59284ChainPattern(const std::string& fullstringpattern);
uint16_t computeTLC59284Pattern(const std::string& stringpattern);
std::string differentialSwitchpattern(const std::string& current, const std::string& target);
void sendChainPattern(const TLC59284ChainPattern& fullpattern);
void switchStringpattern(const std::string& target);

void setSwitchingMode(tSwitchingMode mode);
tSwitchingMode getSwitchingMode();
void setEnableStageCalibration(bool enable);
bool getEnableStageCalibration();

void setBypassRelay(bool shortLoop);
// Pulses the short-loop (PD2) or long-loop (PB3) coil of the bypass relay for 50 ms.
void pulseBypassCoil(bool shortLoop);
bool getBypassRelay();
void setResistanceStage(long stage);
void decadeswitch(long decade, const std::string& pattern);
void closeLongLoop();
void openLoop();
void setVccState(long state);
long getVccState();

bool getStageCalibrationAvailable();
double totalresistance(double x, std::string& pattern, bool& shortLoop);
void setResistance(double x, bool computeOnly);
double getResistanceAct();
} // namespace HWSETTINGS
