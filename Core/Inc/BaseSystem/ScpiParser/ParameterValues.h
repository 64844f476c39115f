// The value types that arguments and results of the list and pair kinds hold.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using IntListValue = std::vector<long>;
using DoubleListValue = std::vector<double>;
using StringListValue = std::vector<std::string>;
using ByteListValue = std::vector<uint8_t>;
using DoublePairValue = std::pair<double, double>;
using DoubleListPairValue = std::vector<DoublePairValue>;
