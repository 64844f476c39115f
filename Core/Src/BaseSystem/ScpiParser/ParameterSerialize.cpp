// Stored form of the scalar kinds. Values are read back as they were written, without update
// function; a value the parameter could never hold (outside its range, not finite, not in its
// table) is refused and its index keeps the default. The observers hear of a record with entries
// once.
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/ParameterRecord.h"
#include "BaseSystem/ScpiParser/StringParameter.h"

#include <cmath>

namespace
{
void writeInteger(Blob& b, long v)
{
    b << v << Blob::LineFeed;
}
bool readInteger(Blob& b, long& v)
{
    return b.readInteger(v);
}
} // namespace

void IntParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, values(), writeInteger);
}

void IntParameter::DeSerialize(Blob& blob)
{
    // Equal limits mean no range, as in the argument check.
    auto check = [this](long v) -> const char*
    { return m_min != m_max && (v < m_min || v > m_max) ? "out of range" : nullptr; };
    if (ParameterRecord::read(blob, *this, values(), readInteger, check) > 0)
        notifyObservers();
}

void MnemonicParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, values(), writeInteger);
}

void MnemonicParameter::DeSerialize(Blob& blob)
{
    auto check = [this](long v) -> const char*
    { return LookupByValue(v, false).empty() ? "not in its table" : nullptr; };
    if (ParameterRecord::read(blob, *this, values(), readInteger, check) > 0)
        notifyObservers();
}

void DoubleParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, values(),
                           [](Blob& b, double v)
                           {
                               b.writeDouble(v);
                               b << Blob::LineFeed;
                           });
}

void DoubleParameter::DeSerialize(Blob& blob)
{
    auto check = [this](double v) -> const char*
    {
        if (!std::isfinite(v))
            return "not finite";
        // Half a step of slack: a limit rounded to the resolution is no reason to refuse.
        const double slack = m_resolution / 2;
        return v < m_min - slack || v > m_max + slack ? "out of range" : nullptr;
    };
    if (ParameterRecord::read(
            blob, *this, values(), [](Blob& b, double& v) { return b.readDouble(v); }, check) > 0)
        notifyObservers();
}

void StringParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, values(),
                           [](Blob& b, const std::string& v) { b << v << Blob::LineFeed; });
}

void StringParameter::DeSerialize(Blob& blob)
{
    if (ParameterRecord::read(blob, *this, values(),
                              [](Blob& b, std::string& v)
                              { return b.readToken(v, Blob::kMaxStringLength); }) > 0)
        notifyObservers();
}
