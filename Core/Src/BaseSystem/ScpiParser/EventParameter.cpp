#include "BaseSystem/ScpiParser/EventParameter.h"

EventParameter::EventParameter(long id, std::vector<unsigned long> dims)
    : Parameter(ParaType::Event, id, std::move(dims))
{
}

void EventParameter::reset(unsigned long) {}

void EventParameter::setEvent(const std::vector<unsigned long>& suffixes, unsigned long flags)
{
    if (hasUpdate() && !(flags & SkipUpdate))
        runUpdate(suffixes, std::any(0L), flags);
    if (!(flags & SkipNotify))
        notifyObservers();
}

void EventParameter::setEvent(unsigned long flags)
{
    setEvent(std::vector<unsigned long>{0}, flags);
}

Error::Info EventParameter::setValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                                           const std::vector<std::any>& args)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    if (!args.empty())
        return {Error::ParameterNotAllowed};
    setEvent(suffixes, 0);
    return {};
}

// Nothing to report: the result stays empty.
Error::Info EventParameter::getValueParser(const ParameterList*, const std::vector<unsigned long>&,
                                           const std::vector<std::any>&, std::any&)
{
    return {};
}
