#include "BaseSystem/GUI/NumberText.h"

#include <cctype>
#include <cstdio>

bool isNumberFormat(const std::string& format)
{
    unsigned conversions = 0;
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
            return false;
        const char c = format[i];
        if (c != 'f' && c != 'e' && c != 'g' && c != 'F' && c != 'E' && c != 'G')
            return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string formatNumberText(const std::string& format, double value)
{
    char text[100];
    const char* used = isNumberFormat(format) ? format.c_str() : "%g";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, used, value);
#pragma GCC diagnostic pop
    return text;
}
