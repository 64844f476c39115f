#include "BaseSystem/ScpiParser/IntParameter.h"

#include "BaseSystem/ScpiParser/NumberUtils.h"

#include <cstdint>
#include <cstdio>

namespace
{
enum class Conversion
{
    Ok,
    Malformed,
    TooLarge,
};

// Digits of the given base from position start on; the value must fit a signed 32-bit integer
// (the range every integer parameter lives in).
Conversion convertDigits(const std::string& text, size_t start, unsigned base, bool negative, long& out)
{
    if (start >= text.size())
        return Conversion::Malformed;
    int64_t v = 0;
    bool tooLarge = false;
    for (size_t i = start; i < text.size(); ++i)
    {
        const int d = digitValue(text[i], base);
        if (d < 0)
            return Conversion::Malformed;
        if (!tooLarge)
        {
            v = v * base + d;
            tooLarge = v > (negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX});
        }
    }
    if (tooLarge)
        return Conversion::TooLarge;
    out = static_cast<long>(negative ? -v : v);
    return Conversion::Ok;
}
} // namespace

IntParameter::IntParameter(long id, std::vector<unsigned long> dims, long min, long max, long def)
    : ScalarParameter(ParaType::Int, id, std::move(dims), def), m_min(min), m_max(max)
{
}

Error::Info IntParameter::validateAndConvert(const std::string& text, long& out) const
{
    Conversion c;
    if (isInteger(text))
    {
        const bool negative = text[0] == '-';
        c = convertDigits(text, negative ? 1 : 0, 10, negative, out);
    }
    else if (text.size() < 3)
        return {Error::SyntaxError, "Number expected"};
    else
    {
        const char a = text[0];
        const char b = static_cast<char>(text[1] & ~0x20); // upper case of a letter
        const std::string rest = text.substr(2);
        if (((a == '#' && b == 'H') || (a == '0' && b == 'X')) && isHexNumber(rest))
            c = convertDigits(text, 2, 16, false, out);
        else if (a == '#' && b == 'B' && isBinNumber(rest))
            c = convertDigits(text, 2, 2, false, out);
        else
            c = Conversion::Malformed;
    }
    if (c == Conversion::Malformed)
        return {Error::SyntaxError, "Number expected"};
    if (c == Conversion::TooLarge)
        return {Error::IllegalParameterValue, "Value out of range"};
    if (m_min != m_max && (out < m_min || out > m_max))
        return {Error::IllegalParameterValue, "Value out of range"};
    return {};
}

Error::Info IntParameter::setValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                                         const std::vector<std::any>& args)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    if (args.empty())
        return {Error::MissingParameter};
    const std::any& arg = args.back();
    if (const std::string* keyword = std::any_cast<std::string>(&arg))
    {
        if (const long* v = keywordValue(*keyword, m_min, m_max))
            setValue(suffixes, *v, 0);
        return {};
    }
    const long* v = std::any_cast<long>(&arg);
    SCPI_ASSERT(v, "integer argument expected");
    if (v)
        setValue(suffixes, *v, 0);
    return {};
}

Error::Info IntParameter::getValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                                         const std::vector<std::any>& args, std::any& result)
{
    const std::string* keyword = args.size() == 1 ? std::any_cast<std::string>(&args[0]) : nullptr;
    if (keyword)
    {
        if (const long* v = keywordValue(*keyword, m_min, m_max))
            result = *v;
        return {};
    }
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    result = getValue(suffixes, 0);
    return {};
}

std::string IntParameter::getFormat()
{
    if (m_format.empty())
        m_format = computeIntegerFormat(m_min, m_max);
    return m_format;
}
