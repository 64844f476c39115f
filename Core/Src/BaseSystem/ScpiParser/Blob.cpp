#include "BaseSystem/ScpiParser/Blob.h"

#include "BaseSystem/ScpiParser/NumberUtils.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string Blob::m_data;

Blob& Blob::operator<<(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    m_data += text;
    return *this;
}

Blob& Blob::operator<<(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    m_data += text;
    return *this;
}

Blob& Blob::operator<<(const std::string& text)
{
    m_data += text;
    return *this;
}

Blob& Blob::operator<<(char c)
{
    m_data += c;
    return *this;
}

Blob& Blob::operator>>(int& value)
{
    long v = 0;
    value = readInteger(v) ? static_cast<int>(v) : 0;
    return *this;
}

bool Blob::hasMore() const
{
    return !m_malformed && position >= 0 && static_cast<size_t>(position) < m_data.size();
}

bool Blob::readToken(std::string& out, size_t maxLength)
{
    out.clear();
    if (!hasMore())
    {
        m_malformed = true;
        return false;
    }
    const size_t start = static_cast<size_t>(position);
    // Every token of an image ends in a separator; one that runs into the end of the text was cut
    // off and may read as a different number.
    const size_t end = m_data.find_first_of("\t\n", start);
    if (end == std::string::npos || end - start > maxLength)
    {
        m_malformed = true;
        return false;
    }
    out.assign(m_data, start, end - start);
    position = static_cast<int32_t>(end + 1);
    return true;
}

bool Blob::readInteger(long& out)
{
    out = 0;
    std::string token;
    // A sign does not count against the digit limit, so every 32-bit value reads back.
    if (!readToken(token, kMaxIntegerLength + 1))
        return false;
    if (token.empty())
        return true;
    const size_t digits = token.size() - (token[0] == '-' ? 1 : 0);
    if (digits == 0 || digits > kMaxIntegerLength)
    {
        m_malformed = true;
        return false;
    }
    for (size_t i = token.size() - digits; i < token.size(); ++i)
    {
        if (token[i] < '0' || token[i] > '9')
        {
            m_malformed = true;
            return false;
        }
    }
    const long long v = std::strtoll(token.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX)
    {
        m_malformed = true;
        return false;
    }
    out = static_cast<long>(v);
    return true;
}

bool Blob::readDouble(double& out)
{
    out = 0.0;
    std::string token;
    if (!readToken(token, kMaxDoubleLength))
        return false;
    if (token.empty())
        return true;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || token[0] == ' ')
    {
        m_malformed = true;
        return false;
    }
    out = v;
    return true;
}

bool Blob::readHexBytes(size_t count, std::vector<uint8_t>& out)
{
    out.clear();
    if (m_malformed || position < 0)
    {
        m_malformed = true;
        return false;
    }
    const size_t start = static_cast<size_t>(position);
    if (start > m_data.size() || (m_data.size() - start) / 2 < count)
    {
        m_malformed = true;
        return false;
    }
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const int hi = digitValue(m_data[start + 2 * i], 16);
        const int lo = digitValue(m_data[start + 2 * i + 1], 16);
        if (hi < 0 || lo < 0)
        {
            out.clear();
            m_malformed = true;
            return false;
        }
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    position = static_cast<int32_t>(start + 2 * count);
    return true;
}

void Blob::writeHexBytes(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : bytes)
    {
        m_data += digits[b >> 4];
        m_data += digits[b & 0x0F];
    }
}

void Blob::writeDouble(double value)
{
    // The fewest significant digits, from "%g"'s six up, that read back as the same double: a
    // stored setting comes back exactly, and values "%g" already wrote exactly keep their form.
    char text[32];
    for (int digits = 6; digits <= 17; ++digits)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (!std::isfinite(value) || std::strtod(text, nullptr) == value)
            break;
    }
    m_data += text;
}
