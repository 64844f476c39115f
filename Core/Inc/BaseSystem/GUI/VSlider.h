// A vertical slider: a white track on grey with a black knob; the minimum is at the top. A finger
// on the track moves the knob there, and the callback reads the new value.
#pragma once

#include "BaseSystem/GUI/Widget.h"

#include <cstdint>

class VSlider : public Widget
{
public:
    // A right edge <= 0 gives a width of 33.
    VSlider(tWidgetId id, Touchscreen::rect rect, double value, double min, double max,
            IWidgetCallback* callback);

    bool handleEvent(long x, long y, Touchscreen::tTapState tap) override;
    void draw() override;

    // Without redraw only stores.
    void setValue(double value, bool redraw);
    double getValue() const { return m_value; }
    // Moves the knob to the value, repainting only around the old and the new position.
    void update(double value);
    void setRange(double min, double max);
    double getMax() const { return m_max; }

private:
    static constexpr int16_t kKnobRadius = 11;
    int16_t knobY(double value) const;
    int16_t trackTop() const { return m_track.y1; }
    int16_t trackBottom() const { return m_track.y2; }

    double m_value;
    double m_min;
    double m_max;
    Touchscreen::rect m_track;
    uint32_t m_lastTick = 0;
    bool m_touched = false;
    uint16_t m_knobColor = 0x0000;
    uint16_t m_disabledKnobColor = 0x0000;
};
