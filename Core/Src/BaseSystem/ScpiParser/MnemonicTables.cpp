// The instrument's enumerations. Unit tables name the same units as the unit descriptors of the
// command table, so that a unit chosen for display can be shown with its display name.
#include "BaseSystem/ScpiParser/Mnemonic.h"

namespace
{
constexpr MnemonicEntry kOnOff[] = {{0, "0", "OFF"}, {0, "OFF", "OFF"}, {1, "1", "ON"}, {1, "ON", "ON"}};
constexpr MnemonicEntry kByteOrder[] = {{0, "NORMal", "Normal"}, {1, "SWAPped", "Swapped"}};
constexpr MnemonicEntry kDataFormat[] = {{0, "ASCii", "Ascii"}, {1, "PACKed", "Packed"}};
constexpr MnemonicEntry kLinLog[] = {{0, "LIN", "Linear"}, {1, "LOG", "Logarithmic"}};
constexpr MnemonicEntry kTimeUnitSeconds[] = {
    {0, "S", "s"}, {1, "MS", "ms"}, {2, "US", "us"}, {3, "NS", "ns"}};
// The hour comes first although its value is 1.
constexpr MnemonicEntry kTimeUnitMinHours[] = {{1, "H", "h"}, {0, "MIN", "min"}};
constexpr MnemonicEntry kTimeUnitSecMin[] = {{0, "S", "s"}, {1, "MIN", "min"}};
constexpr MnemonicEntry kVoltageUnit[] = {{0, "V", "V"}, {1, "MV", "mV"}};
constexpr MnemonicEntry kResistanceUnit[] = {{0, "OHM", "Ohm"}, {1, "KOHM", "kOhm"}, {2, "MOHM", "MOhm"}};
constexpr MnemonicEntry kSwitchingMode[] = {
    {0, "NORMal", "Normal"}, {1, "MAKE", "Make"}, {2, "BREak", "Break"}};

template <unsigned N> constexpr unsigned countOf(const MnemonicEntry (&)[N])
{
    return N;
}
} // namespace

namespace MN
{
constinit const Mnemonic OnOff(kOnOff, countOf(kOnOff));
constinit const Mnemonic ByteOrder(kByteOrder, countOf(kByteOrder));
constinit const Mnemonic DataFormat(kDataFormat, countOf(kDataFormat));
constinit const Mnemonic LinLog(kLinLog, countOf(kLinLog));
constinit const Mnemonic TimeUnitSeconds(kTimeUnitSeconds, countOf(kTimeUnitSeconds));
constinit const Mnemonic TimeUnitMinHours(kTimeUnitMinHours, countOf(kTimeUnitMinHours));
constinit const Mnemonic TimeUnitSecMin(kTimeUnitSecMin, countOf(kTimeUnitSecMin));
constinit const Mnemonic VoltageUnit(kVoltageUnit, countOf(kVoltageUnit));
constinit const Mnemonic ResistanceUnit(kResistanceUnit, countOf(kResistanceUnit));
constinit const Mnemonic SwitchingMode(kSwitchingMode, countOf(kSwitchingMode));
} // namespace MN
