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

// The received part equals the node text in upper case: part may be in any case, upper is not.
// Header characters are ASCII; this runs for every node tried, so it avoids the locale lookup.
bool equalsUpper(std::string_view part, std::string_view upper)
{
    if (part.size() != upper.size())
        return false;
    for (size_t i = 0; i < part.size(); ++i)
    {
        char c = part[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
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
    suffix = -1;
    for (const Entry& e : m_children)
    {
        std::string_view candidate = part;
        if (e.m_suffixPos < 0)
            suffix = -1;
        else
        {
            suffix = 1;
            size_t d = part.size();
            while (d > 1 && part[d - 1] >= '0' && part[d - 1] <= '9')
                --d;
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
                suffix = static_cast<long>(v);
                candidate = part.substr(0, d);
            }
        }
        if (equalsUpper(candidate, e.m_upper) || equalsUpper(candidate, e.m_short))
            return e.m_node.get();
    }
    return nullptr;
}
