#include "BaseSystem/ScpiParser/MnemonicParameter.h"

MnemonicParameter::MnemonicParameter(long id, std::vector<unsigned long> dims, const Mnemonic* table,
                                     const std::string& def)
    : ScalarParameter(ParaType::Mnemonic, id, std::move(dims), table ? table->LookupByMnemonic(def) : -1),
      m_mnemonic(table)
{
    SCPI_ASSERT(table, "m_mnemonic");
}

void MnemonicParameter::setValue(const std::vector<unsigned long>& suffixes, long value, unsigned long flags)
{
    mapkey key;
    SCPI_ASSERT(keyOf(suffixes, key), "!index.empty()");
    ScalarParameter::setValue(suffixes, value, flags);
}

void MnemonicParameter::setValue(long value, unsigned long flags)
{
    setValue(std::vector<unsigned long>{0}, value, flags);
}

Error::Info MnemonicParameter::validateAndConvert(const std::string& text, long& out) const
{
    out = m_mnemonic ? m_mnemonic->LookupByMnemonic(text) : -1;
    if (out < 0)
        return {Error::SyntaxError, "Illegal mnemonic"};
    return {};
}

void MnemonicParameter::setValueByMnemonic(const std::vector<unsigned long>& suffixes,
                                           const std::string& mnemonic)
{
    setValue(suffixes, m_mnemonic ? m_mnemonic->LookupByMnemonic(mnemonic) : -1, 0);
}

void MnemonicParameter::setValueByMnemonic(const std::string& mnemonic)
{
    setValueByMnemonic(std::vector<unsigned long>{0}, mnemonic);
}

std::string MnemonicParameter::getMnemonic(const std::vector<unsigned long>& suffixes, bool displayName)
{
    return LookupByValue(getValue(suffixes, 0), displayName);
}

std::string MnemonicParameter::getMnemonic(bool displayName)
{
    return getMnemonic(std::vector<unsigned long>{0}, displayName);
}

std::string MnemonicParameter::LookupByValue(long value, bool displayName) const
{
    return m_mnemonic ? m_mnemonic->LookupByValue(value, displayName) : std::string();
}

std::vector<std::string> MnemonicParameter::getNameList(bool displayName) const
{
    return m_mnemonic ? m_mnemonic->getNameList(displayName) : std::vector<std::string>();
}

Error::Info MnemonicParameter::setValueParser(const ParameterList*,
                                              const std::vector<unsigned long>& suffixes,
                                              const std::vector<std::any>& args)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    if (args.empty())
        return {Error::MissingParameter};
    const long* v = std::any_cast<long>(&args.back());
    SCPI_ASSERT(v, "mnemonic value expected");
    if (v)
        setValue(suffixes, *v, 0);
    return {};
}

Error::Info MnemonicParameter::getValueParser(const ParameterList*,
                                              const std::vector<unsigned long>& suffixes,
                                              const std::vector<std::any>&, std::any& result)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    result = getValue(suffixes, 0);
    return {};
}
