// The instrument's database: the parameter registry with the EEPROM settings record, the generic
// value parsers of the command table and the factory preset.
//
// Settings record at the user storage address, little-endian:
//   offset 0  version (11), or 0xDEADDEAD when the storage is marked empty
//   offset 4  length N of the image
//   offset 8  the settings text image, N bytes
#pragma once

#include "BaseSystem/ScpiParser/CommandFunction.h"
#include "BaseSystem/ScpiParser/Database.h"

#include <cstdint>

class AppDatabase : public Database, public ParameterObserver
{
public:
    static constexpr uint32_t kVersion = 11;
    // Records at least this long are never taken.
    static constexpr uint32_t kMaxRecordLength = 0x20000;

    explicit AppDatabase(unsigned long version);
    ~AppDatabase() override;

    void saveToStorage(Blob& blob) override;
    void recallFromStorage(Blob& blob) override;
    void parameterChanged(const Parameter*) override {}

    // Set and query entries of the last parameter of the list.
    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args);
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result);
    // Marks the stored settings empty and restarts; does not return.
    Error::Info factoryPresetParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                                    const std::vector<std::any>& args);

    uint32_t getVersion() const { return m_version; }

    SetFunction m_setValueParser;
    QueryFunction m_getValueParser;
    SetFunction m_factoryPresetParser;

    static AppDatabase* theObject;

private:
    uint32_t m_version;
};
