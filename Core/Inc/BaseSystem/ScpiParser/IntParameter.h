// An integer setting with an optional range.
#pragma once

#include "BaseSystem/ScpiParser/Parameter.h"

#include <map>
#include <string>
#include <vector>

class IntParameter : public Parameter
{
public:
    // When min equals max the range is not checked.
    IntParameter(long id, std::vector<unsigned long> dims, long min, long max, long def);

    void reset(unsigned long flags) override;
    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;
    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    void setValue(const std::vector<unsigned long>& suffixes, long value, unsigned long flags);
    void setValue(long value, unsigned long flags = 0);
    long getValue(const std::vector<unsigned long>& suffixes, unsigned long flags);
    long getValue(unsigned long flags = 0);

    // Decimal, #H / 0X hexadecimal or #B binary text into a value within the range.
    Error::Info validateAndConvert(const std::string& text, long& out) const;

    long getMin() const { return m_min; }
    long getMax() const { return m_max; }
    long getDefault() const { return m_default; }
    std::string getFormat();

    // The values stored so far, by index key (the stored form reads and writes them).
    std::map<mapkey, long>& values() { return m_values; }

private:
    long m_min;
    long m_max;
    long m_default;
    std::map<mapkey, long> m_values;
    std::string m_format;
};
