// An integer setting with an optional range.
#pragma once

#include "BaseSystem/ScpiParser/ScalarParameter.h"

#include <map>
#include <string>
#include <vector>

class IntParameter : public ScalarParameter<long>
{
public:
    // When min equals max the range is not checked.
    IntParameter(long id, std::vector<unsigned long> dims, long min, long max, long def);

    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;
    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    // Decimal, #H / 0X hexadecimal or #B binary text into a value within the range.
    Error::Info validateAndConvert(const std::string& text, long& out) const;

    long getMin() const { return m_min; }
    long getMax() const { return m_max; }
    std::string getFormat();

private:
    long m_min;
    long m_max;
    std::string m_format;
};
