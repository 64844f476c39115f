#include "BaseSystem/ScpiParser/ReplyFormat.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

void appendStringToVector(std::string_view text, std::vector<uint8_t>& out)
{
    if (!out.empty())
        out.push_back(',');
    out.insert(out.end(), text.begin(), text.end());
}

void appendBlockHeader(size_t length, std::vector<uint8_t>& out)
{
    char digits[24];
    const int d = std::snprintf(digits, sizeof digits, "%zu", length);
    char head[32];
    const int n = std::snprintf(head, sizeof head, "#%d%s", d, digits);
    out.insert(out.end(), head, head + n);
}

namespace
{
// What computeOutputFormat writes as a printf format: "%<width>.<precision>e" or "...f".
struct OutputFormat
{
    bool exponent;
    int width;
    int precision;
};

OutputFormat outputFormat(double value, double resolution)
{
    if (!(resolution > 0))
        resolution = 1.0;
    const double steps = std::log10(std::fabs(value) / resolution);
    // Beyond 30 digits a double holds no more information; the cap keeps the text bounded.
    int c = std::isfinite(steps) ? static_cast<int>(std::trunc(steps < 30 ? steps : 30)) : 0;
    if (c < -400)
        c = -400;
    if (c > 4)
        return {true, c + 2 + (value < 0 ? 1 : 0), c};
    const double pd = std::trunc(0.5 - std::log10(resolution));
    const int p = pd > 0 ? static_cast<int>(pd < 30 ? pd : 30) : 0;
    int width = (value < 0 ? 1 : 0) + 1;
    if (std::fabs(value) >= 1)
        for (double x = std::fabs(value); x >= 1 && width < 400; x /= 10)
            ++width;
    if (p > 0)
        width += p + 1;
    return {false, width, p};
}

// Printing a double the way printf does, with integers: the exact binary value rounded to the
// nearest, ties to even. The float printf costs thousands of instructions (on the MCU, in software
// double arithmetic); the replies of the usual values need a few integer steps. Each function
// returns false where its integers would not hold the value, and printf takes it.

// An unsigned 128-bit number, as much of one as a product of two 64-bit numbers needs.
struct Wide
{
    uint64_t high;
    uint64_t low;
};

Wide multiply(uint64_t a, uint64_t b)
{
    const uint64_t aLow = a & 0xffffffffu, aHigh = a >> 32, bLow = b & 0xffffffffu, bHigh = b >> 32;
    const uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
    const uint64_t middle = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xffffffffu)};
}

bool bitSet(const Wide& x, int n)
{
    return ((n >= 64 ? x.high >> (n - 64) : x.low >> n) & 1) != 0;
}

// Whether any of the bits below bit n is set.
bool anyBelow(const Wide& x, int n)
{
    if (n <= 0)
        return false;
    if (n < 64)
        return (x.low & ((uint64_t{1} << n) - 1)) != 0;
    return x.low != 0 || (n > 64 && (x.high & ((uint64_t{1} << (n - 64)) - 1)) != 0);
}

uint64_t pow10(int n)
{
    uint64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// |value| = mantissa * 2^exponent, the mantissa an integer of 53 bits.
void decompose(double value, uint64_t& mantissa, int& exponent)
{
    int e = 0;
    const double f = std::frexp(std::fabs(value), &e);
    mantissa = static_cast<uint64_t>(std::ldexp(f, 53));
    exponent = e - 53;
}

// round(|value| * 10^decimals), ties to even, for decimals 0 to 19; false when it is 2^64 or more.
bool roundScaled(double value, int decimals, uint64_t& result)
{
    if (decimals < 0 || decimals > 19)
        return false;
    uint64_t mantissa;
    int exponent;
    decompose(value, mantissa, exponent);
    const Wide n = multiply(mantissa, pow10(decimals));
    if (exponent >= 0)
    {
        if (n.high != 0 || exponent > 63 || (exponent > 0 && (n.low >> (64 - exponent)) != 0))
            return false;
        result = n.low << exponent;
        return true;
    }
    const int s = -exponent;
    if (s > 127)
        return false;
    const Wide q =
        s >= 64 ? Wide{0, n.high >> (s - 64)} : Wide{n.high >> s, (n.low >> s) | (n.high << (64 - s))};
    if (q.high != 0)
        return false;
    const bool up = bitSet(n, s - 1) && (anyBelow(n, s - 1) || (q.low & 1) != 0);
    if (up && q.low == UINT64_MAX)
        return false;
    result = q.low + (up ? 1 : 0);
    return true;
}

// Appends the decimal digits of x, at least minDigits of them (zeros in front).
char* putDigits(char* out, uint64_t x, int minDigits)
{
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + x % 10);
        x /= 10;
    } while (x != 0 || n < minDigits);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// printf "%.<decimals>f" without the width.
bool printFixed(double value, int decimals, char* out, size_t& length)
{
    uint64_t q;
    if (!roundScaled(value, decimals, q))
        return false;
    const uint64_t unit = pow10(decimals);
    char* at = out;
    if (value < 0)
        *at++ = '-';
    at = putDigits(at, q / unit, 1);
    if (decimals > 0)
    {
        *at++ = '.';
        at = putDigits(at, q % unit, decimals);
    }
    length = static_cast<size_t>(at - out);
    return true;
}

// printf "%.<decimals>e" without the width, for values of at most decimals + 1 integer digits.
bool printExponent(double value, int decimals, char* out, size_t& length)
{
    if (decimals > 18)
        return false;
    const uint64_t low = pow10(decimals);
    const uint64_t high = low * 10;
    // The decimal exponent from log10 may be one off either way; the number of digits tells.
    int x = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    uint64_t digits = 0;
    for (int attempt = 0;; ++attempt)
    {
        if (attempt == 3 || !roundScaled(value, decimals - x, digits))
            return false;
        if (digits >= high)
            ++x;
        else if (digits < low)
            --x;
        else
            break;
    }
    char* at = out;
    if (value < 0)
        *at++ = '-';
    *at++ = static_cast<char>('0' + digits / low);
    if (decimals > 0)
    {
        *at++ = '.';
        at = putDigits(at, digits % low, decimals);
    }
    *at++ = 'e';
    *at++ = x < 0 ? '-' : '+';
    at = putDigits(at, static_cast<uint64_t>(x < 0 ? -x : x), 2);
    length = static_cast<size_t>(at - out);
    return true;
}
} // namespace

std::string computeOutputFormat(double value, double resolution)
{
    const OutputFormat f = outputFormat(value, resolution);
    char fmt[32];
    std::snprintf(fmt, sizeof fmt, f.exponent ? "%%%d.%de" : "%%%d.%df", f.width, f.precision);
    return fmt;
}

std::string formatDouble(double value, double resolution)
{
    if (std::isnan(value))
        return "NAN";
    if (std::fabs(value) > DBL_MAX)
        return "INF";
    if (value == 0)
        return "0";
    // The text of computeOutputFormat's format but for the width: the leading spaces it would
    // add are taken off below anyway.
    const OutputFormat f = outputFormat(value, resolution);
    char buf[512];
    size_t length = 0;
    const bool exact = f.exponent ? printExponent(value, f.precision, buf, length)
                                  : printFixed(value, f.precision, buf, length);
    if (!exact)
    {
        int n = std::snprintf(buf, sizeof buf, f.exponent ? "%*.*e" : "%*.*f", f.width, f.precision, value);
        if (n < 0)
            return "0";
        if (n >= static_cast<int>(sizeof buf))
            n = sizeof buf - 1;
        length = static_cast<size_t>(n);
    }
    std::string s(buf, length);
    const size_t e = s.find('e');
    // Trailing zeros belong to the mantissa only: an exponent keeps all its digits.
    if (e == std::string::npos && s.find('.') != std::string::npos)
        while (s.size() >= 2 && s[s.size() - 1] == '0' && s[s.size() - 2] == '0')
            s.pop_back();
    if (e != std::string::npos && e >= 2 && s[e - 1] == '0' && s[e - 2] == '0')
    {
        size_t z = e;
        while (z > 1 && s[z - 1] == '0' && s[z - 2] == '0')
            --z;
        s.erase(z, e - z);
    }
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}
