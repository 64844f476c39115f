// Constant tables that map an enumerated value to its SCPI mnemonic (long form, short form in
// upper case) and its display name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MnemonicEntry
{
    long value;
    const char* mnemonic; // SCPI form, e.g. "NORMal"
    const char* name;     // display name, e.g. "Normal"
};

class Mnemonic
{
public:
    constexpr Mnemonic(const MnemonicEntry* entries, unsigned count) : m_entries(entries), m_count(count) {}

    // The characters before the first lower-case letter, unless that letter comes first.
    static std::string ShortForm(std::string text);
    // The value of the first entry whose long or short form equals text in any letter case; -1
    // when none does.
    long LookupByMnemonic(std::string_view text) const;
    // For the first entry with the value: its display name or the short form of its mnemonic;
    // "" when there is none.
    std::string LookupByValue(long value, bool displayName) const;
    std::vector<std::string> getNameList(bool displayName) const;
    std::vector<long> getIdList() const;

    const MnemonicEntry* m_entries;
    unsigned m_count;
};

namespace MN
{
extern const Mnemonic OnOff;
extern const Mnemonic ByteOrder;
extern const Mnemonic DataFormat;
extern const Mnemonic LinLog;
extern const Mnemonic TimeUnitSeconds;
extern const Mnemonic TimeUnitMinHours;
extern const Mnemonic TimeUnitSecMin;
extern const Mnemonic VoltageUnit;
extern const Mnemonic ResistanceUnit;
extern const Mnemonic SwitchingMode;
} // namespace MN
