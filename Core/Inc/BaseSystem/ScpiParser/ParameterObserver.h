// Interface of everything that wants to hear when a parameter changed.
#pragma once

class Parameter;

class ParameterObserver
{
public:
    virtual void parameterChanged(const Parameter* p) = 0;
    virtual ~ParameterObserver() = default;
};
