#include "BaseSystem/ScpiParser/Mnemonic.h"

#include <cctype>
#include <cstring>

namespace
{
// Length of the short form of a mnemonic.
size_t shortLength(const char* m)
{
    const size_t n = std::strlen(m);
    for (size_t i = 0; i < n; ++i)
        if (m[i] >= 'a' && m[i] <= 'z')
            return i == 0 ? n : i;
    return n;
}

bool equalsIgnoringCase(std::string_view a, const char* b, size_t bLength)
{
    if (a.size() != bLength)
        return false;
    for (size_t i = 0; i < bLength; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

std::string Mnemonic::ShortForm(std::string text)
{
    text.resize(shortLength(text.c_str()));
    return text;
}

long Mnemonic::LookupByMnemonic(std::string_view text) const
{
    for (unsigned i = 0; i < m_count; ++i)
    {
        const char* m = m_entries[i].mnemonic;
        const size_t full = std::strlen(m);
        if (equalsIgnoringCase(text, m, full) || equalsIgnoringCase(text, m, shortLength(m)))
            return m_entries[i].value;
    }
    return -1;
}

std::string Mnemonic::LookupByValue(long value, bool displayName) const
{
    for (unsigned i = 0; i < m_count; ++i)
        if (m_entries[i].value == value)
            return displayName ? std::string(m_entries[i].name)
                               : std::string(m_entries[i].mnemonic, shortLength(m_entries[i].mnemonic));
    return "";
}

std::vector<std::string> Mnemonic::getNameList(bool displayName) const
{
    std::vector<std::string> names;
    names.reserve(m_count);
    for (unsigned i = 0; i < m_count; ++i)
        names.emplace_back(displayName ? m_entries[i].name : m_entries[i].mnemonic);
    return names;
}

std::vector<long> Mnemonic::getIdList() const
{
    std::vector<long> ids;
    ids.reserve(m_count);
    for (unsigned i = 0; i < m_count; ++i)
        ids.push_back(m_entries[i].value);
    return ids;
}
