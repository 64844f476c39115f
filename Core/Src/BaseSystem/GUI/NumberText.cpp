#include "BaseSystem/GUI/NumberText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// The conversion letter of a format with exactly one conversion and only plain text around it,
// and where it stands; 0 for any other format.
char conversionOf(const std::string& format, size_t& at)
{
    unsigned conversions = 0;
    char conversion = 0;
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%')
        {
            ++i;
            continue;
        }
        ++i;
        while (i < format.size() && (format[i] == '-' || format[i] == '+' || format[i] == ' ' ||
                                     format[i] == '0' || format[i] == '#'))
            ++i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            ++i;
        if (i < format.size() && format[i] == '.')
        {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
                ++i;
        }
        if (i >= format.size())
            return 0;
        conversion = format[i];
        at = i;
        ++conversions;
    }
    return conversions == 1 ? conversion : 0;
}
} // namespace

bool isNumberFormat(const std::string& format)
{
    size_t at = 0;
    const char c = conversionOf(format, at);
    return c == 'f' || c == 'e' || c == 'g' || c == 'F' || c == 'E' || c == 'G';
}

std::string formatNumberText(const std::string& format, double value)
{
    char text[100];
    size_t at = 0;
    const char c = conversionOf(format, at);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    char integer[32];
    if ((c == 'd' || c == 'i') && format.size() < sizeof integer - 1 &&
        value > static_cast<double>(std::numeric_limits<long>::min()) &&
        value < static_cast<double>(std::numeric_limits<long>::max()))
    {
        // An integer format takes the value as a long: "%5d" becomes "%5ld".
        std::snprintf(integer, sizeof integer, "%.*sl%s", static_cast<int>(at), format.c_str(),
                      format.c_str() + at);
        std::snprintf(text, sizeof text, integer, static_cast<long>(std::trunc(value)));
        return text;
    }
    const char* used = isNumberFormat(format) ? format.c_str() : "%g";
    std::snprintf(text, sizeof text, used, value);
#pragma GCC diagnostic pop
    return text;
}
