#include "BaseSystem/ScpiParser/StringUtils.h"

#include <cctype>

namespace
{
// The C mappings take unsigned char values; a plain char above 0x7F would be negative.
char upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

std::string str_toupper(std::string text)
{
    for (char& c : text)
        c = upper(c);
    return text;
}

bool iequals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string strip(const std::string& text, char c)
{
    const auto first = text.find_first_not_of(c);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator, bool keepEmpty)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;)
    {
        const auto pos = text.find(separator, start);
        const auto stop = pos == std::string::npos ? text.size() : pos;
        if (keepEmpty || stop > start)
            pieces.emplace_back(text, start, stop - start);
        if (pos == std::string::npos)
            return pieces;
        start = pos + 1;
    }
}

std::string replace(std::string text, char from, char to)
{
    if (to == '\0')
    {
        std::string kept;
        kept.reserve(text.size());
        for (char c : text)
            if (c != from)
                kept += c;
        return kept;
    }
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

std::string replace(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    std::string result;
    std::size_t start = 0;
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, start))
    {
        result.append(text, start, pos - start);
        result += to;
        start = pos + from.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::string toString(std::span<const uint8_t> view)
{
    return std::string(reinterpret_cast<const char*>(view.data()), view.size());
}
