#include "BaseSystem/ScpiParser/MapKey.h"

#include "BaseSystem/ScpiParser/ScpiAssert.h"

mapkey::mapkey(const std::string& text)
{
    unsigned parts = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        size_t end = text.find(',', i);
        if (end == std::string::npos)
            end = n;
        if (end > i) // empty pieces are skipped
        {
            SCPI_ASSERT(parts < keysize, "parts.size() <= keysize");
            if (parts >= keysize)
                return;
            // Signed decimal; digits beyond what an index can hold only make it out of range.
            size_t j = i;
            bool negative = false;
            if (text[j] == '-')
            {
                negative = true;
                ++j;
            }
            long v = 0;
            for (; j < end && text[j] >= '0' && text[j] <= '9'; ++j)
                v = v < 1000 ? v * 10 + (text[j] - '0') : v;
            if (negative)
                v = -v;
            SCPI_ASSERT(v >= 0 && v < 255, "v >=0 && v < 255");
            m_key[parts++] = static_cast<uint8_t>(v >= 0 && v < 255 ? v + 1 : 0);
        }
        i = end + 1;
    }
}

bool mapkey::fromSuffixes(const std::vector<unsigned long>& suffixes, const std::vector<unsigned long>& dims,
                          mapkey& out)
{
    const size_t n = suffixes.size();
    if (n != dims.size() || n > keysize)
        return false;
    mapkey k;
    for (size_t i = 0; i < n; ++i)
    {
        if (suffixes[i] >= dims[i] || suffixes[i] >= 255)
            return false;
        k.m_key[i] = static_cast<uint8_t>(suffixes[i] + 1);
    }
    out = k;
    return true;
}

bool mapkey::operator<(const mapkey& other) const
{
    for (unsigned i = 0; i < keysize; ++i)
        if (m_key[i] != other.m_key[i])
            return m_key[i] < other.m_key[i];
    return false;
}

bool mapkey::operator==(const mapkey& other) const
{
    for (unsigned i = 0; i < keysize; ++i)
        if (m_key[i] != other.m_key[i])
            return false;
    return true;
}

std::string mapkey::toString() const
{
    std::string s;
    for (unsigned i = 0; i < keysize && m_key[i] != 0; ++i)
    {
        if (i > 0)
            s += ',';
        s += std::to_string(m_key[i] - 1);
    }
    return s;
}
