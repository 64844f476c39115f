// A double setting with range, resolution and units.
#pragma once

#include "BaseSystem/ScpiParser/ScalarParameter.h"
#include "BaseSystem/ScpiParser/UnitDescriptor.h"

#include <map>
#include <string>
#include <vector>

class DoubleParameter : public ScalarParameter<double>
{
public:
    // The range is snapped inward onto the resolution grid; resolution must be above 0. unit is
    // the output unit, taken only together with a descriptor.
    DoubleParameter(long id, std::vector<unsigned long> dims, double min, double max, double def,
                    double resolution, UnitDescriptor* units, const char* unit);

    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;
    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;
    double getResolution() const override { return m_resolution; }
    // A display chooses the resolution it shows the value with; values above 0 only.
    void setResolution(double resolution)
    {
        if (resolution > 0)
        {
            m_resolution = resolution;
            m_format.clear();
        }
    }

    // A number with an optional unit into the internal unit, within the range.
    Error::Info validateAndConvert(const std::string& text, double& out) const;

    double getMin() const { return m_min; }
    double getMax() const { return m_max; }
    UnitDescriptor* getUnits() const { return m_units; }

    bool convertIn(double x, const std::string& unit, double& out) const;
    // An internal value rounded to the resolution and shown in the output unit.
    bool convertOut(double x, double& out) const;
    void setUnitOut(std::string unit);
    std::string getUnitOut() const { return m_UnitOut; }
    std::string getFormat();
    // Chooses the output unit and display format for the value of index 0.
    std::string autorange(size_t digits);

private:
    double convertOutValue(double x) const;

    double m_min;
    double m_max;
    double m_resolution;
    UnitDescriptor* m_units;
    std::string m_UnitOut;
    std::string m_format;
};
