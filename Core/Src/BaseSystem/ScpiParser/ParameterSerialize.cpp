// Stored form of the scalar kinds. Values are read back as they were written: no range check, no
// update function; the observers hear of a record with entries once.
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/ParameterRecord.h"
#include "BaseSystem/ScpiParser/StringParameter.h"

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
    if (ParameterRecord::read(blob, *this, values(), readInteger) > 0)
        notifyObservers();
}

void MnemonicParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, values(), writeInteger);
}

void MnemonicParameter::DeSerialize(Blob& blob)
{
    if (ParameterRecord::read(blob, *this, values(), readInteger) > 0)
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
    if (ParameterRecord::read(blob, *this, values(), [](Blob& b, double& v) { return b.readDouble(v); }) > 0)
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
