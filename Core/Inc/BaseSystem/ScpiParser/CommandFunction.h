// The two callables a command carries: a set function and a query function. They receive the
// command's parameter list, the numeric-suffix indices of the header and the converted arguments;
// a query function also fills the result that becomes the reply.
#pragma once

#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiParser/ConstPointerVector.h"

#include <any>
#include <functional>
#include <vector>

class Parameter;

using ParameterList = ConstPointerVector<Parameter* const>;

using SetFunction =
    std::function<Error::Info(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                              const std::vector<std::any>& args)>;
using QueryFunction =
    std::function<Error::Info(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                              const std::vector<std::any>& args, std::any& result)>;
