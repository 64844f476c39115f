#include "BaseSystem/GUI/Widget.h"

#include "BaseSystem/Trace.h"
#include "HalTick.h"

uint32_t Widget::m_lasttick = 0;
PowerOnState::Registration Widget::m_powerOn(PowerOnState::Stage::Gui, "Widget", [] { m_lasttick = 0; });

Widget::Widget(tWidgetId id, const Touchscreen::rect& rect, IWidgetCallback* callback)
    : m_rect(rect), m_callback(callback), m_id(id)
{
    m_flags |= kEnabled;
}

bool Widget::handleEvent(long, long, Touchscreen::tTapState)
{
    return false;
}

void Widget::undraw()
{
    Touchscreen::drawFilledRectangle(m_rect);
}

void Widget::enable()
{
    m_flags |= kEnabled;
    draw();
}

void Widget::disable()
{
    m_flags &= static_cast<uint8_t>(~kEnabled);
    draw();
}

bool Widget::contains(unsigned long x, unsigned long y) const
{
    // Beyond the range of a rectangle's coordinates nothing is hit (and nothing wraps).
    const long px = static_cast<long>(x);
    const long py = static_cast<long>(y);
    return x <= 0x7FFF && y <= 0x7FFF && m_rect.x1 <= px && px < m_rect.x2 && m_rect.y1 <= py &&
           py < m_rect.y2;
}

NavigationRequest Widget::testUserActions(unsigned long x, unsigned long y, Touchscreen::tTapState tap)
{
    if (!Touchscreen::isBacklightOn() && tap != Touchscreen::TapNone)
    {
        Touchscreen::wakeBacklightByTouch();
        return {};
    }
    // The rest of the pass in which a touch woke the backlight: no widget sees that touch.
    if (Touchscreen::isTouchSwallowed())
        tap = Touchscreen::TapNone;
    if (!isEnabled())
        return {};
    NavigationRequest request = evaluateTouch(x, y, tap);
    if (!request.navigates() && Touchscreen::checkBacklight())
        Touchscreen::setBacklightOff();
    return request;
}

NavigationRequest Widget::evaluateTouch(unsigned long x, unsigned long y, Touchscreen::tTapState tap)
{
    const uint32_t now = HAL_GetTick();
    if (now != m_lasttick)
    {
        m_lasttick = now;
        if (!isEnabled())
            return {};
        if (tap == Touchscreen::TapNone)
            return m_callback ? m_callback->handleWidgetEvent(x, y, Touchscreen::TapIdle, this)
                              : NavigationRequest{};
    }
    else if (!isEnabled() || tap == Touchscreen::TapNone)
        return {};
    if (!contains(x, y))
        return {};
    if (handleEvent(static_cast<long>(x), static_cast<long>(y), tap))
    {
        TraceRaw(6, 1, "event consumed\r");
        return {};
    }
    return m_callback ? m_callback->handleWidgetEvent(x, y, tap, this) : NavigationRequest{};
}
