// A number field and its unit button shown together as one value with a unit; an adapter can
// write into both.
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/CharacterField.h"

#include <string>

class DoubleEdit
{
public:
    DoubleEdit(NumberField<double>* field, UnitPushButton* unit) : m_field(field), m_unit(unit) {}
    virtual ~DoubleEdit() = default;

    // Formats the value with the field's format.
    virtual void setValue(double value, bool redraw);
    virtual void setFormat(const std::string& format);
    virtual void setUnit(const std::string& unit, bool redraw);

private:
    NumberField<double>* m_field;
    UnitPushButton* m_unit;
};
