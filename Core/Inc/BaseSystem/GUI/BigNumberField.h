// The large seven-segment readout: green digits on black, placed in its rectangle like text.
#pragma once

#include "BaseSystem/GUI/Widget.h"

#include <string>

class BigNumberField : public Widget
{
public:
    // A bottom edge <= 0 gives a height of 55.
    BigNumberField(tWidgetId id, Touchscreen::rect rect, uint8_t thickness, IWidgetCallback* callback,
                   uint8_t alignment, Touchscreen::point offset);

    // Copies the format and forgets the number's last rectangle.
    void setFormat(const std::string& format);
    // Stores only; draw() shows it. A value that is not a number shows as dashes.
    void setValue(double value) { m_value = value; }
    double getValue() const { return m_value; }
    // The whole field: its background, then every segment.
    void draw() override;
    // The value over the one drawn last: only the segments that change when the number keeps its
    // cells, else the whole field.
    void update();
    // The screen no longer shows what the field drew (another screen was drawn over it).
    void forgetDrawing() { m_onScreen = false; }

private:
    Touchscreen::Draw7NumberDesc placed() const;
    void drawNumber(Touchscreen::Draw7NumberDesc& desc);

    Touchscreen::Draw7NumberDesc m_desc;
    double m_value = 10.0;
    uint8_t m_alignment;
    Touchscreen::point m_offset;
    Touchscreen::rect m_numberRect{0, 0, 0, 0};
    bool m_onScreen = false; // the screen shows m_desc.shown where m_desc places it
};
