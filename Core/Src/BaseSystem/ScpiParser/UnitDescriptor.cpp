#include "BaseSystem/ScpiParser/UnitDescriptor.h"

#include <cctype>

bool UnitDescriptor::NameLess::operator()(std::string_view a, std::string_view b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
    {
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

UnitDescriptor::UnitDescriptor(std::initializer_list<std::pair<const std::string, convfuncpair>> units)
    : m_units(units)
{
}

bool UnitDescriptor::convert(Direction dir, double value, std::string_view unit, double& out) const
{
    out = value;
    if (unit.empty())
        return true;
    auto it = m_units.find(unit);
    if (it == m_units.end())
        return false;
    const auto& f = dir == In ? it->second.first : it->second.second;
    if (f)
        out = f(value);
    return true;
}

std::vector<std::string> UnitDescriptor::names() const
{
    std::vector<std::string> n;
    n.reserve(m_units.size());
    for (const auto& u : m_units)
        n.push_back(u.first);
    return n;
}
