// Base of every visible, touchable element of a screen: its rectangle, id, flags and callback,
// and how a touch reaches it.
#pragma once

#include "BaseSystem/GUI/NavigationRequest.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/PowerOnState.h"

#include <cstdint>

class Widget;

using tWidgetId = uint8_t;

// Receives the events of the widgets it owns (normally their view).
class IWidgetCallback
{
public:
    virtual NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                                Widget* widget) = 0;
    virtual ~IWidgetCallback() = default;
};

class Widget
{
public:
    // Bits of the flags.
    static constexpr uint8_t kEnabled = 0x01;
    static constexpr uint8_t kSelected = 0x02;
    static constexpr uint8_t kHidden = 0x04;

    // A new widget is enabled, not selected and not hidden. Id 0: never dispatched.
    Widget(tWidgetId id, const Touchscreen::rect& rect, IWidgetCallback* callback);
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Visual feedback of a touch; true = consumed, the callback is then not called.
    virtual bool handleEvent(long x, long y, Touchscreen::tTapState tap);
    virtual void draw() = 0;
    // Fills the rectangle with the current foreground colour.
    virtual void undraw();

    // One dispatch step for this widget: a touch on the dark screen only wakes the backlight;
    // a pass without navigation lets the backlight time-out act.
    NavigationRequest testUserActions(unsigned long x, unsigned long y, Touchscreen::tTapState tap);
    // Hit test, feedback and callback; the idle event once per millisecond tick.
    NavigationRequest evaluateTouch(unsigned long x, unsigned long y, Touchscreen::tTapState tap);

    void enable();  // then draw()
    void disable(); // then draw()
    // enable() and disable() without drawing.
    void setEnabled(bool enabled)
    {
        m_flags = enabled ? (m_flags | kEnabled) : (m_flags & static_cast<uint8_t>(~kEnabled));
    }
    void select() { m_flags |= kSelected; }
    void deselect() { m_flags &= static_cast<uint8_t>(~kSelected); }
    void setHidden(bool hidden)
    {
        m_flags = hidden ? (m_flags | kHidden) : (m_flags & static_cast<uint8_t>(~kHidden));
    }

    bool isEnabled() const { return m_flags & kEnabled; }
    bool isSelected() const { return m_flags & kSelected; }
    bool isHidden() const { return m_flags & kHidden; }
    tWidgetId getId() const { return m_id; }
    const Touchscreen::rect& getRect() const { return m_rect; }
    IWidgetCallback* getCallback() const { return m_callback; }
    // Hit test: x1 <= x < x2 and y1 <= y < y2.
    bool contains(unsigned long x, unsigned long y) const;

protected:
    Touchscreen::rect m_rect;
    IWidgetCallback* m_callback;
    tWidgetId m_id;
    uint8_t m_flags = 0;

private:
    static uint32_t m_lasttick; // shared by all widgets: one idle event per tick
    static PowerOnState::Registration m_powerOn;
};
