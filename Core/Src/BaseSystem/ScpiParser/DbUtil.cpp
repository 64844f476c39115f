#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/EventParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/StringParameter.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/Trace.h"

#include <cmath>

namespace
{
// The parameter of that id when it is registered and of that kind; otherwise the programming
// error is reported and nullptr returned, so no caller ever goes through a null pointer.
template <class T> T* typed(long id, ParaType type, const char* caller)
{
    Database* db = getDatabase();
    Parameter* p = db ? db->lookup(static_cast<uint32_t>(id)) : nullptr;
    const bool ok = p != nullptr && p->getType() == type;
    if (!ok)
        TraceTrace(3, "%s: parameter %ld %s", caller, id, p ? "of another kind" : "not registered");
    StmAssert::Assert(ok, caller, __LINE__, "registered parameter of the expected kind", ERRH_SCPI);
    return ok ? static_cast<T*>(p) : nullptr;
}

IntParameter* intPara(long id)
{
    return typed<IntParameter>(id, ParaType::Int, "DbUtil int");
}
DoubleParameter* doublePara(long id)
{
    return typed<DoubleParameter>(id, ParaType::Double, "DbUtil double");
}
StringParameter* stringPara(long id)
{
    return typed<StringParameter>(id, ParaType::String, "DbUtil string");
}
MnemonicParameter* mnemonicPara(long id)
{
    return typed<MnemonicParameter>(id, ParaType::Mnemonic, "DbUtil mnemonic");
}
} // namespace

namespace DbUtil
{
void setIntParameter(long id, long value)
{
    if (auto* p = intPara(id))
        p->setValue(value, 0);
}

long getIntParameter(long id)
{
    auto* p = intPara(id);
    return p ? p->getValue(0) : 0;
}

void setDoubleParameter(long id, double value)
{
    if (auto* p = doublePara(id))
        p->setValue(value, 0);
}

void setDoubleParameter(const ParamDesc& desc, double value, uint32_t flags)
{
    if (auto* p = doublePara(desc.id))
        p->setValue(desc.index, value, flags);
}

double getDoubleParameter(long id)
{
    auto* p = doublePara(id);
    return p ? p->getValue(0) : NAN;
}

double getDoubleParameter(const ParamDesc& desc)
{
    auto* p = doublePara(desc.id);
    return p ? p->getValue(desc.index, 0) : NAN;
}

double getConvertedDoubleParameter(long id)
{
    auto* p = doublePara(id);
    if (!p)
        return NAN;
    double out = NAN;
    p->convertOut(p->getValue(0), out);
    return out;
}

void setStringParameter(long id, const std::string& value)
{
    if (auto* p = stringPara(id))
        p->setValue(value, 0);
}

void setStringParameter(const ParamDesc& desc, const std::string& value)
{
    if (auto* p = stringPara(desc.id))
        p->setValue(desc.index, value, 0);
}

std::string getStringParameter(long id, const std::vector<unsigned long>& index)
{
    auto* p = stringPara(id);
    return p ? p->getValue(index, 0) : std::string();
}

std::string getStringParameter(const ParamDesc& desc)
{
    return getStringParameter(desc.id, desc.index);
}

void setMnemonicParameterValue(long id, long value)
{
    if (auto* p = mnemonicPara(id))
        p->setValue(value, 0);
}

void setMnemonicParameterValue(long id, const std::vector<unsigned long>& index, long value)
{
    if (auto* p = mnemonicPara(id))
        p->setValue(index, value, 0);
}

void setMnemonicParameterValue(const ParamDesc& desc, long value, uint32_t flags)
{
    if (auto* p = mnemonicPara(desc.id))
        p->setValue(desc.index, value, flags);
}

long getMnemonicParameterValue(long id)
{
    auto* p = mnemonicPara(id);
    return p ? p->getValue(0) : 0;
}

long getMnemonicParameterValue(long id, const std::vector<unsigned long>& index)
{
    auto* p = mnemonicPara(id);
    return p ? p->getValue(index, 0) : 0;
}

long getMnemonicParameterValue(const ParamDesc& desc)
{
    return getMnemonicParameterValue(desc.id, desc.index);
}

void setMnemonicParameterMnemonic(const ParamDesc& desc, const std::string& mnemonic)
{
    if (auto* p = mnemonicPara(desc.id))
        p->setValueByMnemonic(desc.index, mnemonic);
}

std::string getMnemonicParameterMnemonic(const ParamDesc& desc)
{
    auto* p = mnemonicPara(desc.id);
    return p ? p->getMnemonic(desc.index, false) : std::string();
}

void setEventParameter(long id)
{
    if (auto* p = typed<EventParameter>(id, ParaType::Event, "DbUtil event"))
        p->setEvent(0);
}

void addObservers(const std::vector<long>& ids, ParameterObserver* observer)
{
    Database* db = getDatabase();
    for (long id : ids)
    {
        Parameter* p = db ? db->lookup(static_cast<uint32_t>(id)) : nullptr;
        StmAssert::Assert(p != nullptr, "DbUtil::addObservers", __LINE__, "registered parameter", ERRH_SCPI);
        if (p)
            p->addObserver(observer);
    }
}

void removeObservers(const std::vector<long>& ids, ParameterObserver* observer)
{
    Database* db = getDatabase();
    for (long id : ids)
    {
        Parameter* p = db ? db->lookup(static_cast<uint32_t>(id)) : nullptr;
        StmAssert::Assert(p != nullptr, "DbUtil::removeObservers", __LINE__, "registered parameter",
                          ERRH_SCPI);
        if (p)
            p->removeObserver(observer);
    }
}
} // namespace DbUtil
