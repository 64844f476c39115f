#include "BaseSystem/ScpiParser/Commands.h"

#include <cctype>
#include <cstdint>

namespace
{
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The received part equals the node text in upper case: part may be in any case, upper is not.
// Header characters are ASCII; this runs for every node tried, so it avoids the locale lookup.
bool equalsUpper(std::string_view part, std::string_view upper)
{
    if (part.size() != upper.size())
        return false;
    for (size_t i = 0; i < part.size(); ++i)
    {
        if (upperAscii(part[i]) != upper[i])
            return false;
    }
    return true;
}
} // namespace

Node::Entry* Node::findexact(const std::string& text)
{
    for (Entry& e : m_children)
        if (equalsIgnoringCase(e.m_txt, text))
            return &e;
    return nullptr;
}

Node* Node::find(std::string_view part, long& suffix) const
{
    // The numeric suffix of the part, read once, for the children that take one.
    size_t d = part.size();
    while (d > 1 && part[d - 1] >= '0' && part[d - 1] <= '9')
        --d;
    long digits = 1;
    if (d < part.size())
    {
        // Digits beyond the 32-bit range are held at its top, which no index reaches.
        int64_t v = 0;
        for (size_t i = d; i < part.size(); ++i)
        {
            v = v * 10 + (part[i] - '0');
            if (v > INT32_MAX)
            {
                v = INT32_MAX;
                break;
            }
        }
        digits = static_cast<long>(v);
    }
    const std::string_view stem = part.substr(0, d);
    // The short form is a prefix of the upper-case text: a child whose text begins with another
    // letter matches neither.
    const char first = part.empty() ? '\0' : upperAscii(part[0]);
    for (const Entry& e : m_children)
    {
        if (first != '\0' && !e.m_upper.empty() && e.m_upper[0] != first)
            continue;
        const bool takesSuffix = e.m_suffixPos >= 0;
        const std::string_view candidate = takesSuffix ? stem : part;
        if (equalsUpper(candidate, e.m_upper) || equalsUpper(candidate, e.m_short))
        {
            suffix = takesSuffix ? digits : -1;
            return e.m_node.get();
        }
    }
    suffix = -1;
    return nullptr;
}
