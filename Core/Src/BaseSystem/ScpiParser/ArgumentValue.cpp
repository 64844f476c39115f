#include "BaseSystem/ScpiParser/ArgumentValue.h"

#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/ScpiAssert.h"

#include <string>

namespace
{
Parameter* positionOf(const ParameterList* params, size_t i)
{
    return params && i < params->size() ? (*params)[i] : nullptr;
}

template <class P, class T> bool keyword(Parameter* p, ParaType type, const std::string& text, T& out)
{
    if (!p || p->getType() != type)
        return false;
    auto* typed = static_cast<P*>(p);
    if (text == "MIN")
        out = typed->getMin();
    else if (text == "MAX")
        out = typed->getMax();
    else
        out = typed->getDefault();
    return true;
}
} // namespace

long integerArgument(const ParameterList* params, const std::vector<std::any>& args, size_t i)
{
    if (i < args.size())
    {
        if (const long* v = std::any_cast<long>(&args[i]))
            return *v;
        long v = 0;
        if (const std::string* text = std::any_cast<std::string>(&args[i]))
            if (keyword<IntParameter>(positionOf(params, i), ParaType::Int, *text, v))
                return v;
    }
    SCPI_ASSERT(false, "integer argument");
    return 0;
}

double doubleArgument(const ParameterList* params, const std::vector<std::any>& args, size_t i)
{
    if (i < args.size())
    {
        if (const double* v = std::any_cast<double>(&args[i]))
            return *v;
        double v = 0;
        if (const std::string* text = std::any_cast<std::string>(&args[i]))
            if (keyword<DoubleParameter>(positionOf(params, i), ParaType::Double, *text, v))
                return v;
    }
    SCPI_ASSERT(false, "double argument");
    return 0;
}
