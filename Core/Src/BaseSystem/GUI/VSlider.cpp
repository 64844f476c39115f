#include "BaseSystem/GUI/VSlider.h"

#include "HalTick.h"

namespace
{
constexpr uint16_t kGrey = 0x8430;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint32_t kMinEventIntervalMs = 30;

Touchscreen::rect withDefaultWidth(Touchscreen::rect r)
{
    if (r.x2 <= 0)
        r.x2 = static_cast<int16_t>(r.x1 + 33);
    return r;
}

template <class T> T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace

VSlider::VSlider(tWidgetId id, Touchscreen::rect rect, double value, double min, double max,
                 IWidgetCallback* callback)
    : Widget(id, withDefaultWidth(rect), callback), m_value(value), m_min(min), m_max(max)
{
    const int16_t centre = static_cast<int16_t>((m_rect.x1 + m_rect.x2) / 2);
    m_track = {static_cast<int16_t>(centre - 2), static_cast<int16_t>(m_rect.y1 + kKnobRadius),
               static_cast<int16_t>(centre + 2), static_cast<int16_t>(m_rect.y2 - kKnobRadius)};
}

void VSlider::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
}

int16_t VSlider::knobY(double value) const
{
    const int span = trackBottom() - trackTop() - 1;
    if (!(m_max > m_min) || span <= 0)
        return trackTop();
    const double y = trackTop() + span / (m_max - m_min) * (value - m_min);
    if (!(y >= trackTop())) // also a value that is not a number
        return trackTop();
    return y > trackBottom() ? trackBottom() : static_cast<int16_t>(y);
}

void VSlider::draw()
{
    if (isHidden())
        return;
    {
        Touchscreen::ColorCache grey(kGrey);
        Touchscreen::drawFilledRoundRect(m_rect, 3);
    }
    {
        Touchscreen::ColorCache white(kWhite);
        Touchscreen::drawFilledRectangle(m_track);
    }
    Touchscreen::ColorCache knob(isEnabled() ? m_knobColor : m_disabledKnobColor);
    Touchscreen::drawFilledCircle(static_cast<int16_t>((m_rect.x1 + m_rect.x2) / 2), knobY(m_value),
                                  kKnobRadius);
}

void VSlider::update(double value)
{
    if (isHidden())
    {
        m_value = value;
        return;
    }
    const int16_t centre = static_cast<int16_t>((m_rect.x1 + m_rect.x2) / 2);
    const int16_t oldY = knobY(m_value);
    {
        Touchscreen::ColorCache grey(kGrey);
        Touchscreen::drawFilledCircle(centre, oldY, kKnobRadius);
    }
    m_value = value;
    const int16_t newY = knobY(m_value);
    const int16_t from = clamp<int16_t>(static_cast<int16_t>((oldY < newY ? oldY : newY) - kKnobRadius),
                                        trackTop(), trackBottom());
    const int16_t to = clamp<int16_t>(static_cast<int16_t>((oldY > newY ? oldY : newY) + kKnobRadius),
                                      trackTop(), trackBottom());
    {
        Touchscreen::ColorCache white(kWhite);
        Touchscreen::drawFilledRectangle({m_track.x1, from, m_track.x2, to});
    }
    Touchscreen::ColorCache knob(isEnabled() ? m_knobColor : m_disabledKnobColor);
    Touchscreen::drawFilledCircle(centre, newY, kKnobRadius);
}

void VSlider::setValue(double value, bool redraw)
{
    if (redraw)
        update(value);
    else
        m_value = value;
}

bool VSlider::handleEvent(long, long y, Touchscreen::tTapState tap)
{
    // A finger held past the long-press time keeps dragging the knob.
    const bool moves = tap == Touchscreen::TapClick || tap == Touchscreen::TapLongUp ||
                       tap == Touchscreen::TapHold || tap == Touchscreen::TapLong;
    if (!moves)
        return false;
    const uint32_t now = HAL_GetTick();
    if (m_touched && now - m_lastTick <= kMinEventIntervalMs)
        return false;
    m_touched = true;
    m_lastTick = now;
    const long d = clamp<long>(y, trackTop(), trackBottom()) - trackTop();
    const int span = trackBottom() - trackTop() - 1;
    double value = m_min;
    if (span > 0)
        value = m_min + (m_max - m_min) / span * static_cast<double>(d);
    update(clamp(value, m_min, m_max));
    return false;
}
