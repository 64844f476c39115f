#include "BaseSystem/ScpiParser/ParameterRecord.h"

#include "BaseSystem/Trace.h"

namespace ParameterRecord
{
bool parseKey(const std::string& text, std::vector<unsigned long>& suffixes)
{
    suffixes.clear();
    if (text.empty())
        return false;
    unsigned long v = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == ',')
        {
            if (digits == 0 || suffixes.size() == mapkey::keysize)
                return false;
            suffixes.push_back(v);
            v = 0;
            digits = 0;
        }
        else if (text[i] >= '0' && text[i] <= '9' && digits < 3)
        {
            v = v * 10 + static_cast<unsigned long>(text[i] - '0');
            ++digits;
        }
        else
            return false;
    }
    return true;
}

void traceRefused(long id, const std::string& key, const char* why)
{
    TraceTrace(3, "Recall: stored value of parameter %ld at %.29s refused (%s), default used", id,
               key.c_str(), why);
}
} // namespace ParameterRecord
