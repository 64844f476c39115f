// An enumerated setting spoken as mnemonics of a table.
#pragma once

#include "BaseSystem/ScpiParser/Mnemonic.h"
#include "BaseSystem/ScpiParser/ScalarParameter.h"

#include <map>
#include <string>
#include <vector>

class MnemonicParameter : public ScalarParameter<long>
{
public:
    // def is a mnemonic of the table.
    MnemonicParameter(long id, std::vector<unsigned long> dims, const Mnemonic* table,
                      const std::string& def);

    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;
    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    // As the shared setValue, with the index checked first.
    void setValue(const std::vector<unsigned long>& suffixes, long value, unsigned long flags);
    void setValue(long value, unsigned long flags = 0);

    Error::Info validateAndConvert(const std::string& text, long& out) const;

    void setValueByMnemonic(const std::vector<unsigned long>& suffixes, const std::string& mnemonic);
    void setValueByMnemonic(const std::string& mnemonic);
    std::string getMnemonic(const std::vector<unsigned long>& suffixes, bool displayName);
    std::string getMnemonic(bool displayName);
    std::string LookupByValue(long value, bool displayName) const;
    std::vector<std::string> getNameList(bool displayName) const;

    const Mnemonic* getTable() const { return m_mnemonic; }

private:
    const Mnemonic* m_mnemonic;
};
