// What the firmware finds in the EEPROM when it starts: the stored settings record (header and
// settings text) and the adjustment record, as an earlier firmware, a failing write or a
// programmer may have left them. The firmware starts on them as on power-up; then it must have
// kept the relay rules and still answer, and so after a restart on what it may have written back.
//
// Input: byte 0 holds flags, bytes 1 and 2 the length L of the settings part (little-endian),
// then L bytes of settings part and the rest for the adjustment part.
//   flags & 1   the settings part is the record whole, header included; otherwise the harness
//               writes the header (this firmware's version, the length L) before it
//   flags & 2   the adjustment part is the record whole; otherwise the harness writes this
//               firmware's record version before it
//   flags & 4   no settings record (the area stays erased)
//   flags & 8   no adjustment record
#include "FuzzBoard.h"

#include "Application/Adjustment.h"
#include "Application/AppDatabase.h"
#include "Application/ParseTable.h"
#include "BaseSystem/Eeprom.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "SimEeprom.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr size_t kSettingsArea = EEPROM::computeReservedStorageAddr() - EEPROM::computeUserStorageAddr();
constexpr size_t kAdjustmentArea = Sim::Eeprom::kSize - EEPROM::computeAdjustmentDataStorageAddr();

void putLe32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void store(size_t address, std::vector<uint8_t> bytes, size_t area)
{
    bytes.resize(std::min(bytes.size(), area));
    Sim::Eeprom::poke(address, bytes);
}

void expectAnswer(const char* what)
{
    auto parser = std::make_unique<ScpiParser>();
    const std::string probe = "SOUR:RES:ACT?;:FORM:DATA ASC;*OPC?";
    const auto reply = parser->parse(ParseTable::commands(),
                                     ByteView(reinterpret_cast<const uint8_t*>(probe.data()), probe.size()));
    const std::string text(reply.begin(), reply.end());
    if (text.size() < 2 || text.substr(text.size() - 2) != "1\n")
        Fuzz::fail(what);
}

void runAWhile()
{
    for (int i = 0; i < 20; ++i)
        Fuzz::mainLoopPass();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    const size_t settingsLength = std::min<size_t>(data[1] | data[2] << 8, size - 3);
    const std::vector<uint8_t> settings(data + 3, data + 3 + settingsLength);
    const std::vector<uint8_t> adjustment(data + 3 + settingsLength, data + size);

    Fuzz::freshBoard();
    if (!(flags & 4))
    {
        std::vector<uint8_t> record;
        if (!(flags & 1))
        {
            putLe32(record, AppDatabase::kVersion);
            putLe32(record, static_cast<uint32_t>(settings.size()));
        }
        record.insert(record.end(), settings.begin(), settings.end());
        store(EEPROM::computeUserStorageAddr(), record, kSettingsArea);
    }
    if (!(flags & 8))
    {
        std::vector<uint8_t> record;
        if (!(flags & 2))
            record = {static_cast<uint8_t>(ADJUSTMENT::Version),
                      static_cast<uint8_t>(ADJUSTMENT::Version >> 8)};
        record.insert(record.end(), adjustment.begin(), adjustment.end());
        store(EEPROM::computeAdjustmentDataStorageAddr(), record, kAdjustmentArea);
    }

    Fuzz::startInstrument();
    runAWhile();
    Fuzz::checkRelayRules();
    expectAnswer("the firmware does not answer after starting on these EEPROM contents");

    // Whatever it wrote back, the next start must cope with too.
    Fuzz::restartBoard();
    Fuzz::startInstrument();
    runAWhile();
    Fuzz::checkRelayRules();
    expectAnswer("the firmware does not answer after a restart on what it stored");
    Fuzz::stopInstrument();
    return 0;
}
