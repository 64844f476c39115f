// The units a double parameter accepts and shows, each with its conversion into and out of the
// parameter's internal unit.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// First: a value given in the unit into the internal unit; second: an internal value into the unit.
using convfuncpair = std::pair<std::function<double(double)>, std::function<double(double)>>;

class UnitDescriptor
{
public:
    enum Direction
    {
        In = 0,
        Out = 1,
    };

    // Unit names are held upper case and found in any letter case.
    struct NameLess
    {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    UnitDescriptor() = default;
    UnitDescriptor(std::initializer_list<std::pair<const std::string, convfuncpair>> units);

    // out = value converted; true without conversion when unit is empty, false (out = value) when
    // the unit is not held.
    bool convert(Direction dir, double value, std::string_view unit, double& out) const;
    // The unit names in ascending order.
    std::vector<std::string> names() const;

    std::map<std::string, convfuncpair, NameLess> m_units;
};
