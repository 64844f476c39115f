#include "BaseSystem/ScpiParser/Parameter.h"

#include <string>

std::map<long, Parameter::UpdatefunctionInfo> Parameter::m_UpdatefunctionInfos;
std::map<long, Parameter::RetrievefunctionInfo> Parameter::m_RetrievefunctionInfos;
std::map<long, std::set<ParameterObserver*>> Parameter::m_Observers;
std::map<long, std::string> Parameter::m_Names;
std::map<long, int32_t> Parameter::m_ExpectingMoreBytes;

bool isListType(ParaType t)
{
    return static_cast<unsigned>(static_cast<uint8_t>(t)) - 4u < 5u;
}

ParaType getParaTypeOf(const std::any& value)
{
    // Pointer casts: they need no run-time type information.
    if (std::any_cast<long>(&value))
        return ParaType::Int;
    if (std::any_cast<double>(&value))
        return ParaType::Double;
    if (std::any_cast<std::string>(&value))
        return ParaType::String;
    return ParaType::Other;
}

Parameter::Parameter(ParaType type, long id, std::vector<unsigned long> dims)
    : m_id(id), m_dims(std::move(dims)), m_type(type), m_flags(resettable)
{
}

Parameter::~Parameter() = default;

void Parameter::Serialize(Blob&) {}
void Parameter::DeSerialize(Blob&) {}
double Parameter::getResolution() const
{
    return 1.0;
}

std::string Parameter::getName() const
{
    if (!haveName())
        return "";
    auto it = m_Names.find(m_id);
    return it == m_Names.end() ? std::string() : it->second;
}

std::string Parameter::computeIndex(const std::vector<unsigned long>& suffixes) const
{
    if (suffixes.size() != m_dims.size())
        return "";
    std::string s;
    for (size_t i = 0; i < suffixes.size(); ++i)
    {
        if (suffixes[i] >= m_dims[i])
            return "";
        if (i > 0)
            s += ',';
        s += std::to_string(suffixes[i]);
    }
    return s;
}

void Parameter::addObserver(ParameterObserver* o)
{
    if (!(m_flags & observed))
    {
        // An earlier object with the same id may have left observers behind.
        m_Observers[m_id].clear();
        m_flags |= observed;
    }
    m_Observers[m_id].insert(o);
}

void Parameter::removeObserver(ParameterObserver* o)
{
    auto it = m_Observers.find(m_id);
    if (it != m_Observers.end())
        it->second.erase(o);
}

void Parameter::notifyObservers()
{
    if (!(m_flags & observed))
        return;
    auto it = m_Observers.find(m_id);
    if (it == m_Observers.end())
        return;
    for (ParameterObserver* o : it->second)
        o->parameterChanged(this);
}

void Parameter::setUpdateFunction(UpdateFunction f, void* context)
{
    if (!f)
    {
        m_flags &= static_cast<uint8_t>(~hasUpdateFunction);
        return;
    }
    m_UpdatefunctionInfos[m_id] = UpdatefunctionInfo{std::move(f), context};
    m_flags |= hasUpdateFunction;
}

void Parameter::setRetrieveFunction(RetrieveFunction f, void* context)
{
    if (!f)
    {
        m_flags &= static_cast<uint8_t>(~hasRetrieveFunction);
        return;
    }
    m_RetrievefunctionInfos[m_id] = RetrievefunctionInfo{std::move(f), context};
    m_flags |= hasRetrieveFunction;
}

bool Parameter::runUpdate(const std::vector<unsigned long>& suffixes, std::any value, unsigned long flags)
{
    if (!(m_flags & hasUpdateFunction) || (flags & SkipUpdate))
        return false;
    auto it = m_UpdatefunctionInfos.find(m_id);
    if (it == m_UpdatefunctionInfos.end() || !it->second.func)
        return false;
    return it->second.func(this, std::move(value), suffixes, it->second.context);
}

bool Parameter::runRetrieve(const std::vector<unsigned long>& suffixes, unsigned long flags, std::any& result)
{
    if (!(m_flags & hasRetrieveFunction) || (flags & SkipRetrieve))
        return false;
    auto it = m_RetrievefunctionInfos.find(m_id);
    if (it == m_RetrievefunctionInfos.end() || !it->second.func)
        return false;
    return it->second.func(this, suffixes, it->second.context, result);
}

SetFunction Parameter::setParameterFunc()
{
    return [this](const ParameterList* params, const std::vector<unsigned long>& suffixes,
                  const std::vector<std::any>& args) { return setValueParser(params, suffixes, args); };
}

QueryFunction Parameter::getParameterFunc()
{
    return [this](const ParameterList* params, const std::vector<unsigned long>& suffixes,
                  const std::vector<std::any>& args, std::any& result)
    { return getValueParser(params, suffixes, args, result); };
}

void Parameter::clearRegistries()
{
    m_UpdatefunctionInfos.clear();
    m_RetrievefunctionInfos.clear();
    m_Observers.clear();
    m_Names.clear();
    m_ExpectingMoreBytes.clear();
}
