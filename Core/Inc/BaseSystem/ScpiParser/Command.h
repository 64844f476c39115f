// One SCPI command: its header template, its parameter lists and its set and query functions.
#pragma once

#include "BaseSystem/ScpiParser/CommandFunction.h"

class Command
{
public:
    // Both parameter lists are params; an empty function means the command cannot be set
    // (or queried).
    Command(const char* header, const ParameterList& params, SetFunction setfunc, QueryFunction getfunc)
        : m_header(header), m_setParams(&params), m_getParams(&params), m_setfunc(std::move(setfunc)),
          m_getfunc(std::move(getfunc))
    {
    }

    const char* m_header; // e.g. "SOURce:RESistance:OPEN[:STATe]"; not owned
    const ParameterList* m_setParams;
    const ParameterList* m_getParams;
    SetFunction m_setfunc;
    QueryFunction m_getfunc;
};
