#include "BaseSystem/ScpiParser/NumberUtils.h"

#include <cmath>
#include <cstdio>

namespace
{
// 10^0 ... 10^10: fraction scaling and exponents; larger exponents are applied in steps of 10^10.
constexpr double kPow10[11] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
constexpr int kMaxTableExponent = 10;
// Digits converted of one run: 9 always fit a signed 32-bit integer.
constexpr int kDigitLimit = 9;
// Beyond this a decimal exponent over- or underflows a double whatever the mantissa.
constexpr long kExponentLimit = 400;
constexpr long kInt32Max = 2147483647L;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// value x 10^exponent without leaving the table.
double scaleByPowerOfTen(double value, long exponent)
{
    if (value == 0.0)
        return 0.0;
    while (exponent > kMaxTableExponent)
    {
        value *= kPow10[kMaxTableExponent];
        exponent -= kMaxTableExponent;
    }
    while (exponent < -kMaxTableExponent)
    {
        value /= kPow10[kMaxTableExponent];
        exponent += kMaxTableExponent;
    }
    return exponent >= 0 ? value * kPow10[exponent] : value / kPow10[-exponent];
}

// Integer digits of a decimal number. Leading zeros carry no value and do not use up the digit
// limit; significant digits beyond the limit are not converted but keep the magnitude (each one
// adds to the decimal exponent), so a long text never reads as a smaller number.
bool readIntegerPart(const char*& p, const char* end, double& value, long& exponent)
{
    if (p == end || !isDigit(*p))
        return false;
    while (p != end && *p == '0')
        ++p;
    long digits = 0;
    long converted = 0;
    for (; p != end && isDigit(*p); ++p)
    {
        if (digits < kDigitLimit)
            converted = converted * 10 + (*p - '0');
        else if (exponent < kExponentLimit)
            ++exponent;
        ++digits;
    }
    value = static_cast<double>(converted);
    return true;
}

// Fraction digits: the first 9 count, the rest are passed over (they lie below 10^-9).
bool readFraction(const char*& p, const char* end, double& fraction)
{
    if (p == end || !isDigit(*p))
        return false;
    long digits = 0;
    long converted = 0;
    for (; p != end && isDigit(*p); ++p)
    {
        if (digits < kDigitLimit)
        {
            converted = converted * 10 + (*p - '0');
            ++digits;
        }
    }
    fraction = static_cast<double>(converted) / kPow10[digits];
    return true;
}

// 'E' or 'e', an optional '-', digits. Leaves p unchanged when no digit follows, so that the
// letter can start a unit. Exponents saturate where every double over- or underflows anyway.
bool readExponent(const char*& p, const char* end, long& exponent)
{
    const char* q = p;
    if (q == end || (*q != 'E' && *q != 'e'))
        return false;
    ++q;
    const bool negative = q != end && *q == '-';
    if (negative)
        ++q;
    if (q == end || !isDigit(*q))
        return false;
    long e = 0;
    for (; q != end && isDigit(*q); ++q)
        e = e * 10 + (*q - '0') < kExponentLimit ? e * 10 + (*q - '0') : kExponentLimit;
    exponent = negative ? -e : e;
    p = q;
    return true;
}

// Signed decimal integer digits, saturated to the signed 32-bit range. False without a digit.
bool readInt32(const char*& p, const char* end, bool negative, long& out)
{
    if (p == end || !isDigit(*p))
        return false;
    const long long limit = negative ? kInt32Max + 1LL : kInt32Max;
    long long value = 0;
    for (; p != end && isDigit(*p); ++p)
    {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
    }
    out = static_cast<long>(negative ? -value : value);
    return true;
}

enum class Suffix
{
    Unit,      // a run of letters ending the text
    Multiplier // one letter of "umkMG" ending the text
};

// The common reader of decimal texts. Results that do not fit a double are rejected.
bool readDecimal(const std::string& text, Suffix suffix, double& value, std::string* unit)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;

    double mantissa = 0.0;
    long exponent = 0;
    if (!readIntegerPart(p, end, mantissa, exponent))
        return false;
    if (p != end && *p == '.')
    {
        ++p;
        double fraction = 0.0;
        if (!readFraction(p, end, fraction))
            return false;
        // The fraction sits below the integer digits that were not converted.
        mantissa += scaleByPowerOfTen(fraction, -exponent);
    }
    long written = 0;
    const bool hasExponent = readExponent(p, end, written);
    exponent += written;

    if (p != end)
    {
        if (suffix == Suffix::Unit)
        {
            const char* start = p;
            while (p != end && isLetter(*p))
                ++p;
            if (p == start || p != end)
                return false;
            if (unit)
                unit->assign(start, end);
        }
        else
        {
            static constexpr char kLetters[] = "umkMG";
            static constexpr long kExponents[] = {-6, -3, 3, 6, 9};
            if (hasExponent || end - p != 1)
                return false;
            int i = 0;
            while (kLetters[i] != '\0' && kLetters[i] != *p)
                ++i;
            if (kLetters[i] == '\0')
                return false;
            exponent += kExponents[i];
        }
    }

    const double result = scaleByPowerOfTen(mantissa, exponent);
    if (!std::isfinite(result))
        return false;
    value = negative ? -result : result;
    return true;
}
} // namespace

bool Number(const char*& cursor, long* out, long* count)
{
    const char* p = cursor;
    long digits = 0;
    long value = 0;
    for (; isDigit(*p); ++p)
    {
        if (digits < kDigitLimit)
        {
            value = value * 10 + (*p - '0');
            ++digits;
        }
    }
    if (count)
        *count = digits;
    if (digits == 0)
        return false;
    if (out)
        *out = value;
    cursor = p;
    return true;
}

bool isInteger(const std::string& text, long* out)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    long value = 0;
    if (!readInt32(p, end, negative, value) || p != end)
        return false;
    if (out)
        *out = value;
    return true;
}

template <> bool isValidNumber<long>(const std::string& text, long* out)
{
    return isInteger(text, out);
}

template <> long fromString<long>(std::string text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    long value = 0;
    return readInt32(p, end, negative, value) ? value : 0;
}

template <> double fromString<double>(std::string text)
{
    double value = 0.0;
    return readDecimal(text, Suffix::Multiplier, value, nullptr) ? value : 0.0;
}

bool isFloat(const std::string& text, double* out)
{
    double value = 0.0;
    if (!readDecimal(text, Suffix::Multiplier, value, nullptr))
        return false;
    if (out)
        *out = value;
    return true;
}

bool valueAndUnit(const std::string& text, double& value, std::string& unit)
{
    value = 0.0;
    unit.clear();
    double v = 0.0;
    if (!readDecimal(text, Suffix::Unit, v, &unit))
    {
        unit.clear();
        return false;
    }
    value = v;
    return true;
}

bool isHexNumber(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!isDigit(c) && !(c >= 'A' && c <= 'F') && !(c >= 'a' && c <= 'f'))
            return false;
    return true;
}

bool isBinNumber(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c != '0' && c != '1')
            return false;
    return true;
}

std::string computeIntegerFormat(long min, long max)
{
    int width = min < 0 ? 1 : 0;
    for (; max > 0; max /= 10)
        ++width;
    char format[16];
    std::snprintf(format, sizeof format, "%%%dd", width);
    return format;
}

std::string computeDoubleFormat(double min, double max, double resolution)
{
    // Tolerates the rounding of the repeated products (0.001 x 10 x 10 x 10 is 1 - 2^-53 or so);
    // the bounds keep a zero, tiny, infinite or NaN input from looping without end.
    constexpr double kAlmostOne = 1.0 - 1e-9;
    constexpr int kMaxDecimals = 15;
    constexpr int kMaxIntegerDigits = 310;
    int decimals = 0;
    for (double r = resolution; r < kAlmostOne && r > 0.0 && decimals < kMaxDecimals; r *= 10.0)
        ++decimals;
    int integerDigits = 1;
    if (max >= 1.0)
    {
        integerDigits = 0;
        for (double m = max; m >= 1.0 && integerDigits < kMaxIntegerDigits; m /= 10.0)
            ++integerDigits;
    }
    // The point is counted with the decimals; the two differ only for a resolution of 0 or below.
    const int width = (min < 0 ? 1 : 0) + integerDigits + decimals + (decimals > 0 ? 1 : 0);
    char format[24];
    std::snprintf(format, sizeof format, "%%%d.%df", width, decimals);
    return format;
}

uint16_t computeDimmedRgb565Color(uint16_t color, float factor)
{
    // Outside 0 ... 1 (or NaN) the conversion to unsigned would be undefined or spill into the
    // neighbouring field.
    if (!(factor >= 0.0f))
        factor = 0.0f;
    if (factor > 1.0f)
        factor = 1.0f;
    const auto red = static_cast<unsigned>(static_cast<float>((color >> 11) & 0x1F) * factor);
    const auto green = static_cast<unsigned>(static_cast<float>((color >> 5) & 0x3F) * factor);
    const auto blue = static_cast<unsigned>(static_cast<float>(color & 0x1F) * factor);
    return static_cast<uint16_t>((red << 11) | ((green << 5) & 0x07E0) | (blue & 0x1F));
}
