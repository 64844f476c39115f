#include "Application/AppDatabase.h"

#include "BaseSystem/Eeprom.h"
#include "BaseSystem/Restart.h"
#include "BaseSystem/ScpiParser/ScpiAssert.h"
#include "BaseSystem/Trace.h"

#include <cstring>
#include <vector>

AppDatabase* AppDatabase::theObject = nullptr;

namespace
{
// The user storage area ends where the reserved area begins; a record never reaches beyond it.
constexpr uint32_t kUserStorageSize = 0x6000;
constexpr uint32_t kHeaderSize = 8;

void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
} // namespace

AppDatabase::AppDatabase(unsigned long version) : m_version(static_cast<uint32_t>(version))
{
    theObject = this;
    m_setValueParser = [this](const ParameterList* params, const std::vector<unsigned long>& suffixes,
                              const std::vector<std::any>& args)
    { return setValueParser(params, suffixes, args); };
    m_getValueParser = [this](const ParameterList* params, const std::vector<unsigned long>& suffixes,
                              const std::vector<std::any>& args, std::any& result)
    { return getValueParser(params, suffixes, args, result); };
    m_factoryPresetParser = [this](const ParameterList* params, const std::vector<unsigned long>& suffixes,
                                   const std::vector<std::any>& args)
    { return factoryPresetParser(params, suffixes, args); };
}

AppDatabase::~AppDatabase()
{
    if (theObject == this)
        theObject = nullptr;
}

void AppDatabase::saveToStorage(Blob&)
{
    const std::string data = Blob::m_data;
    const uint32_t n = static_cast<uint32_t>(data.size());
    if (n > kUserStorageSize - kHeaderSize)
    {
        // Would run into the adjustment data.
        TraceTrace(3, "Error writing EEprom");
        return;
    }
    if (!EEPROM::Stream::OpenWrite(EEPROM::computeUserStorageAddr(), n + kHeaderSize, false))
    {
        TraceTrace(3, "Cannot open EEprom");
        return;
    }
    uint8_t header[kHeaderSize];
    putLe32(header, m_version);
    putLe32(header + 4, n);
    bool ok = EEPROM::Stream::Write(header, 4) && EEPROM::Stream::Write(header + 4, 4);
    if (ok && n > 0)
        ok = EEPROM::Stream::Write(reinterpret_cast<const uint8_t*>(data.data()), n);
    EEPROM::Stream::Close();
    if (!ok)
        TraceTrace(3, "Error writing EEprom");
}

void AppDatabase::recallFromStorage(Blob& blob)
{
    blob.position = 0;
    if (!EEPROM::Stream::OpenRead(EEPROM::computeUserStorageAddr()))
    {
        TraceTrace(3, "Cannot open EEprom");
        return;
    }
    uint8_t word[4];
    if (!EEPROM::Stream::Read(word, 4))
    {
        TraceTrace(3, "Error reading EEprom");
        EEPROM::Stream::Close();
        return;
    }
    const uint32_t version = getLe32(word);
    if (!EEPROM::Stream::Read(word, 4))
    {
        TraceTrace(3, "Error reading EEprom");
        EEPROM::Stream::Close();
        return;
    }
    const uint32_t n = getLe32(word);
    // A length beyond the user storage area cannot be a record of ours either.
    if (version == m_version && n < kMaxRecordLength && n <= kUserStorageSize - kHeaderSize)
    {
        // Bounded by the storage area above, so the buffer always fits.
        std::vector<uint8_t> data(n);
        if (n > 0 && !EEPROM::Stream::Read(data.data(), n))
        {
            TraceTrace(3, "Error reading EEprom");
            EEPROM::Stream::Close();
            return;
        }
        Blob::m_data.append(reinterpret_cast<const char*>(data.data()), data.size());
        EEPROM::Stream::Close();
        return;
    }
    if (version == EEPROM::invalidCode())
        TraceTrace(5, "Database storage is empty");
    else
        TraceTrace(3, "Database storage has wrong version");
    EEPROM::Stream::Close();
}

Error::Info AppDatabase::setValueParser(const ParameterList* params,
                                        const std::vector<unsigned long>& suffixes,
                                        const std::vector<std::any>& args)
{
    SCPI_ASSERT(params != nullptr, "m_data");
    return params->back()->setParameterFunc()(params, suffixes, args);
}

Error::Info AppDatabase::getValueParser(const ParameterList* params,
                                        const std::vector<unsigned long>& suffixes,
                                        const std::vector<std::any>& args, std::any& result)
{
    SCPI_ASSERT(params != nullptr, "m_data");
    return params->back()->getParameterFunc()(params, suffixes, args, result);
}

Error::Info AppDatabase::factoryPresetParser(const ParameterList*, const std::vector<unsigned long>&,
                                             const std::vector<std::any>&)
{
    invalidateUserStorage();
    Restart();
    return {};
}
