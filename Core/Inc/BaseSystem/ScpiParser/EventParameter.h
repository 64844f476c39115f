// A parameter that holds nothing and only triggers its update function and observers.
#pragma once

#include "BaseSystem/ScpiParser/Parameter.h"

#include <vector>

class EventParameter : public Parameter
{
public:
    EventParameter(long id, std::vector<unsigned long> dims);

    void reset(unsigned long flags) override;
    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;

    void setEvent(const std::vector<unsigned long>& suffixes, unsigned long flags);
    void setEvent(unsigned long flags = 0);
};
