// The list and pair kinds besides the byte list: integers, doubles with units, mnemonics, strings,
// a pair of doubles and a list of such pairs. Elements convert like the scalar kinds; integer and
// double lists also take definite-length blocks of packed elements.
#pragma once

#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/ListParameter.h"
#include "BaseSystem/ScpiParser/Mnemonic.h"

#include <functional>
#include <string>
#include <utility>

class IntListParameter : public ListParameter<long>
{
public:
    // No range check when min equals max.
    IntListParameter(long id, std::vector<unsigned long> dims, long min, long max, List def);

    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    Error::Info validateAndConvert(const std::string& text, bool swap, long& value) const;
    // 4-byte elements, most significant byte first when swap is set.
    Error::Info validateAndConvertList(ByteView block, bool swap, List& values);
    std::string getFormat();
    long getMin() const { return m_min; }
    long getMax() const { return m_max; }

private:
    long m_min;
    long m_max;
    std::string m_format;
};

class DoubleListParameter : public ListParameter<double>
{
public:
    // The range is snapped inward onto the resolution grid; no check when min equals max.
    DoubleListParameter(long id, std::vector<unsigned long> dims, double min, double max, double resolution,
                        UnitDescriptor* units, const char* unit, List def);

    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;
    double getResolution() const override { return m_resolution; }

    Error::Info validateAndConvert(const std::string& text, bool swap, double& value) const;
    // 8-byte IEEE-754 elements, most significant byte first when swap is set.
    Error::Info validateAndConvertList(ByteView block, bool swap, List& values);
    bool convert(UnitDescriptor::Direction dir, double x, const std::string& unit, double& out) const;
    bool convertIn(double x, const std::string& unit, double& out) const;
    bool convertOut(double x, double& out) const;
    // Overwrites from position on and appends the rest; a position beyond the end changes nothing.
    void setValue(const std::vector<unsigned long>& index, const List& values, long position);
    using ListParameter<double>::setValue;
    std::string getUnitOut() const { return m_UnitOut; }
    std::string getFormat();
    double getMin() const { return m_min; }
    double getMax() const { return m_max; }

private:
    double m_min;
    double m_max;
    double m_resolution;
    UnitDescriptor* m_units;
    std::string m_UnitOut;
    std::string m_format;
};

class MnemonicListParameter : public ListParameter<long>
{
public:
    MnemonicListParameter(long id, std::vector<unsigned long> dims, const Mnemonic* table, List def);

    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    Error::Info validateAndConvert(const std::string& text, long& value) const;
    std::string LookupByValue(long value, bool displayName) const
    {
        return m_mnemonic->LookupByValue(value, displayName);
    }
    const Mnemonic* getTable() const { return m_mnemonic; }

private:
    const Mnemonic* m_mnemonic;
};

class StringListParameter : public ListParameter<std::string>
{
public:
    using Validator = std::function<bool(const std::string&)>;

    StringListParameter(long id, std::vector<unsigned long> dims, std::string inDelims, char outDelim,
                        Validator validator, List def);

    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    Error::Info validateAndConvert(const std::string& text, std::string& value) const;
    char getOutDelim() const { return m_outDelim; }

private:
    std::string m_inDelims;
    char m_outDelim;
    Validator m_validator;
};

// One pair of doubles per index; each member converts like its part.
class DoublePairParameter : public Parameter
{
public:
    using Value = std::pair<double, double>;

    // The parts are not owned; they give range, resolution and units of each member.
    DoublePairParameter(long id, std::vector<unsigned long> dims, DoubleParameter& first,
                        DoubleParameter& second, Value def);

    void reset(unsigned long flags) override;
    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;
    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    Error::Info validateAndConvert(const std::string& text, Value& value) const;
    Value getValue(const std::vector<unsigned long>& index) const;
    const DoubleParameter& first() const { return m_first; }
    const DoubleParameter& second() const { return m_second; }
    const Value& getDefault() const { return m_default; }

private:
    DoubleParameter& m_first;
    DoubleParameter& m_second;
    Value m_default;
    std::map<mapkey, Value> m_values;
};

// A list of pairs of doubles per index; each member converts like its list part.
class DoubleListPairParameter : public ListParameter<std::pair<double, double>>
{
public:
    using Value = std::pair<double, double>;

    DoubleListPairParameter(long id, std::vector<unsigned long> dims, DoubleListParameter& first,
                            DoubleListParameter& second, List def);

    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    Error::Info validateAndConvert(const std::string& text, bool swap, Value& value) const;
    const DoubleListParameter& first() const { return m_first; }
    const DoubleListParameter& second() const { return m_second; }
    // A part's display format is made on first use.
    DoubleListParameter& first() { return m_first; }
    DoubleListParameter& second() { return m_second; }

private:
    DoubleListParameter& m_first;
    DoubleListParameter& m_second;
};

// "(a, b)" split into its two member texts; false when the text has not that form.
bool splitPair(const std::string& text, std::string& first, std::string& second);
