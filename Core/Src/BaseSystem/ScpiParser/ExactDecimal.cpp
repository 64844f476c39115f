// printf's "%.Nf" and "%.Ne" of a double, written with integers.
#include "BaseSystem/ScpiParser/ExactDecimal.h"

#include <cmath>
#include <cstdint>

namespace
{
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

} // namespace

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
