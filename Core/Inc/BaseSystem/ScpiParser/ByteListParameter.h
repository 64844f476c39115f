// A list of bytes per index, set from numbers or a definite-length block and replied as a block.
#pragma once

#include "BaseSystem/ScpiParser/ByteView.h"
#include "BaseSystem/ScpiParser/Parameter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ByteListParameter : public Parameter
{
public:
    using List = std::vector<uint8_t>;

    // No range check when minimum equals maximum.
    ByteListParameter(long id, std::vector<unsigned long> dims, uint8_t minimum, uint8_t maximum, List def);

    void reset(unsigned long flags) override;
    // The last argument holds the list; a byte view (further bytes of a block) is appended.
    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;
    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    // One element: decimal (low 8 bits kept), #H hexadecimal or #B binary.
    Error::Info validateAndConvert(const std::string& text, uint8_t& value) const;
    // A definite-length block; records the bytes still missing when it is incomplete.
    Error::Info validateAndConvertList(ByteView block, List& values);

    void setValue(const std::vector<unsigned long>& suffixes, const List& values, unsigned long flags);
    List getValue(const std::vector<unsigned long>& suffixes, unsigned long flags);
    const List& getDefault() const { return m_default; }
    uint8_t getMinimum() const { return minimum; }
    uint8_t getMaximum() const { return maximum; }

    uint8_t minimum;
    uint8_t maximum;

private:
    bool inRange(uint8_t v) const { return minimum == maximum || (v >= minimum && v <= maximum); }

    List m_default;
    std::map<mapkey, List> m_values;
};
