#include "BaseSystem/ScpiParser/DoubleParameter.h"

#include "BaseSystem/ScpiParser/NumberUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

DoubleParameter::DoubleParameter(long id, std::vector<unsigned long> dims, double min, double max, double def,
                                 double resolution, UnitDescriptor* units, const char* unit)
    : ScalarParameter(ParaType::Double, id, std::move(dims), def), m_resolution(resolution), m_units(units)
{
    SCPI_ASSERT(resolution > 0, "resolution > 0");
    if (!(m_resolution > 0))
        m_resolution = 1.0;
    m_min = std::ceil(min / m_resolution) * m_resolution;
    m_max = std::floor(max / m_resolution) * m_resolution;
    if (units && unit)
        m_UnitOut = unit;
}

Error::Info DoubleParameter::validateAndConvert(const std::string& text, double& out) const
{
    double number;
    std::string unit;
    if (!valueAndUnit(text, number, unit))
        return {Error::SyntaxError, "Float value expected"};
    out = number;
    if (m_units && !m_units->convert(UnitDescriptor::In, number, unit, out))
        return {Error::SyntaxError, "Illegal unit"};
    if (out < m_min || out > m_max)
        return {Error::IllegalParameterValue, "Value out of range"};
    return {};
}

Error::Info DoubleParameter::setValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                                            const std::vector<std::any>& args)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    if (args.empty())
        return {Error::MissingParameter};
    const std::any& arg = args.back();
    if (const std::string* keyword = std::any_cast<std::string>(&arg))
    {
        if (const double* v = keywordValue(*keyword, m_min, m_max))
            setValue(suffixes, *v, 0);
        else
            notifyObservers();
        return {};
    }
    const double* v = std::any_cast<double>(&arg);
    SCPI_ASSERT(v, "double argument expected");
    if (v)
        setValue(suffixes, *v, 0);
    return {};
}

Error::Info DoubleParameter::getValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                                            const std::vector<std::any>& args, std::any& result)
{
    if (args.size() == 1)
        if (const std::string* keyword = std::any_cast<std::string>(&args[0]))
        {
            if (const double* v = keywordValue(*keyword, m_min, m_max))
                result = *v;
            return {};
        }
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    result = getValue(suffixes, 0);
    return {};
}

bool DoubleParameter::convertIn(double x, const std::string& unit, double& out) const
{
    if (m_units)
        return m_units->convert(UnitDescriptor::In, x, unit, out);
    out = x;
    return true;
}

bool DoubleParameter::convertOut(double x, double& out) const
{
    if (std::isnan(x))
    {
        out = x;
        return true;
    }
    const double q = m_resolution * std::trunc(x / m_resolution + 0.5);
    if (m_units)
        return m_units->convert(UnitDescriptor::Out, q, m_UnitOut, out);
    out = q;
    return true;
}

double DoubleParameter::convertOutValue(double x) const
{
    double out = x;
    convertOut(x, out);
    return out;
}

void DoubleParameter::setUnitOut(std::string unit)
{
    m_UnitOut = std::move(unit);
    m_format.clear();
}

std::string DoubleParameter::getFormat()
{
    if (m_format.empty())
    {
        const double r = convertOutValue(m_resolution);
        if (r > 0)
            m_format = computeDoubleFormat(convertOutValue(m_min), convertOutValue(m_max), r);
        else
            m_format = "%6.2f";
    }
    return m_format;
}

std::string DoubleParameter::autorange(size_t digits)
{
    SCPI_ASSERT(m_units, "m_units");
    if (!m_units)
        return getFormat();
    const std::vector<std::string> names = m_units->names();
    const double v = getValue(0);
    const double r = getResolution();
    const double steps = std::trunc(v / r + 0.5);
    // The step count as a signed 32-bit number; values beyond it are limited to it.
    const int32_t n = std::isnan(steps)               ? 0
                      : steps > double{INT32_MAX}     ? INT32_MAX
                      : steps < double{INT32_MIN + 1} ? INT32_MIN + 1
                                                      : static_cast<int32_t>(steps);
    std::string chosen = names.empty() ? std::string() : names.front();
    char buf[32];
    if (n == 0)
        std::snprintf(buf, sizeof buf, "%s", "%1.0f");
    else
    {
        const size_t d = static_cast<size_t>(std::ceil(std::log10(std::fabs(static_cast<double>(n)))));
        const double x = n * r;
        double best = 100.0;
        for (const std::string& name : names)
        {
            double xi = x;
            if (!name.empty())
                m_units->convert(UnitDescriptor::Out, x, name, xi);
            const double li = std::log10(std::fabs(xi));
            if (std::fabs(li - 2.95) < std::fabs(best))
            {
                best = li;
                chosen = name;
            }
        }
        const int dg = static_cast<int>(digits < d ? digits : d);
        if (best > 0)
        {
            const int e = static_cast<int>(std::ceil(best));
            if (dg - e >= 1)
                std::snprintf(buf, sizeof buf, "%%%d.%df", dg + 2, dg - e);
            else
                std::snprintf(buf, sizeof buf, "%%%d.0f", dg);
        }
        else
            std::snprintf(buf, sizeof buf, "%%%d.%df", dg + 2, dg);
    }
    m_format = buf;
    m_UnitOut = chosen;
    return m_format;
}
