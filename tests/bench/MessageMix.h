// The message mix both remote benchmarks send: queries, settings, a unit suffix, an error read,
// a compound message, a refused value and an unknown header.
#pragma once

#include <cstddef>

namespace BenchMix
{
inline const char* const kMix[] = {
    "*IDN?\n",
    "SOUR:RES 1234.5\n",
    "SOUR:RES?\n",
    "SOURce:RESistance:ACTual?\n",
    "SOUR:RES 1.5KOHM\n",
    "SOUR:RES:SWIT:MODE MAKE\n",
    "sour:res:swit:mode?\n",
    "SYST:ERR?\n",
    "*ESE 1;*ESE?\n",
    "SOUR:RES 20e6\n",
    "FOO:BAR\n",
    "*STB?\n",
};
inline constexpr size_t kMixSize = sizeof kMix / sizeof kMix[0];
} // namespace BenchMix
