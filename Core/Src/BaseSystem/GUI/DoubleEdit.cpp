#include "BaseSystem/GUI/DoubleEdit.h"

#include "BaseSystem/GUI/NumberText.h"

void DoubleEdit::setValue(double value, bool redraw)
{
    if (m_field)
        m_field->setText(formatNumberText(m_field->getFormat(), value), redraw);
}

void DoubleEdit::setFormat(const std::string& format)
{
    if (m_field)
        m_field->setFormat(format);
}

void DoubleEdit::setUnit(const std::string& unit, bool redraw)
{
    if (m_unit)
        m_unit->setText(unit, redraw);
}
