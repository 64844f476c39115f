#include "BaseSystem/GUI/Screensaver.h"

ScreensaverView::ScreensaverView(Screenset* level)
    : View(level), RotaryEncoderSupport(this), m_button(kButtonId, {0, 0, 320, 320}, "", this)
{
}

void ScreensaverView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    View::setup(arg, args);
    RotaryEncoderSupport::setup({&m_button});
    registerWidget(&m_button);
    m_released = false;
}

void ScreensaverView::show()
{
    m_button.setHidden(true);
}

NavigationRequest ScreensaverView::handleWidgetEvent(unsigned long, unsigned long, Touchscreen::tTapState tap,
                                                     Widget* widget)
{
    NavigationRequest r;
    if (tap == Touchscreen::TapIdle)
        m_released = true;
    else if (widget == &m_button && m_released &&
             (tap == Touchscreen::TapClick || tap == Touchscreen::TapLongUp))
    {
        r.kind = NavigationRequest::Return;
        r.arg = 0;
    }
    return r;
}
