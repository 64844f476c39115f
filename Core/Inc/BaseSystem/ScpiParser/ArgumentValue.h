// Numeric arguments of command functions. The argument processor delivers MIN, MAX and DEF as
// text for integer and double positions; they stand for the limits and default of the parameter
// at that position.
#pragma once

#include "BaseSystem/ScpiParser/CommandFunction.h"

#include <any>
#include <cstddef>
#include <vector>

long integerArgument(const ParameterList* params, const std::vector<std::any>& args, size_t i);
double doubleArgument(const ParameterList* params, const std::vector<std::any>& args, size_t i);
