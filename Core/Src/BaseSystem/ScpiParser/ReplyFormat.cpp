#include "BaseSystem/ScpiParser/ReplyFormat.h"

#include "BaseSystem/ScpiParser/ExactDecimal.h"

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
