#include "BaseSystem/GUI/View.h"

#include "BaseSystem/GUI/ErrorButton.h"

View::~View()
{
    ErrorButton::releaseCallback(this);
}

NavigationRequest View::handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                          Widget* widget)
{
    if (m_presenter)
        return m_presenter->handleWidgetEvent(x, y, tap, widget);
    NavigationRequest none;
    none.arg = m_callId;
    return none;
}

void View::setup(tCallArg arg, const ScreenCallArgs& args)
{
    if (!CallArg::isFreshCall(arg))
        return;
    m_callId = arg;
    m_args = args;
}

namespace
{
constexpr int16_t kButtonsY = 199;
constexpr int16_t kButtonSize = 40;

Touchscreen::rect buttonAt(int16_t x)
{
    return {x, kButtonsY, static_cast<int16_t>(x + kButtonSize),
            static_cast<int16_t>(kButtonsY + kButtonSize)};
}
} // namespace

NavigationView::NavigationView(Screenset* level)
    : View(level), m_closeButton(kCloseId, buttonAt(7), "!", "!", this),
      m_previousButton(kPreviousId, buttonAt(74), "$", "$", this),
      m_nextButton(kNextId, buttonAt(141), "%", "%", this)
{
}

void NavigationView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    View::setup(arg, args);
    m_setupArg = arg;
    if (hasPrevious())
    {
        registerWidget(&m_previousButton);
        m_nextButton.setRect(buttonAt(141));
    }
    else
        m_nextButton.setRect(buttonAt(74)); // where previous would be
    if (hasNext())
        registerWidget(&m_nextButton);
    if (!noClose)
        registerWidget(&m_closeButton);
}

void NavigationView::show()
{
    {
        Touchscreen::BgColorCache black(0x0000);
        Touchscreen::fill();
    }
    if (hasPrevious())
        m_previousButton.draw();
    if (hasNext())
        m_nextButton.draw();
    if (!noClose)
        m_closeButton.draw();
}

NavigationRequest NavigationView::handleNavigation(Touchscreen::tTapState tap, const Widget* widget) const
{
    NavigationRequest r;
    if (tap != Touchscreen::TapClick || !widget)
        return r;
    if (widget == &m_closeButton)
    {
        r.kind = NavigationRequest::Return;
        r.arg = kResultCancelled;
    }
    else if (widget == &m_previousButton)
    {
        r.kind = NavigationRequest::PreviousScreen;
        r.arg = kResultCancelled;
        r.args = m_args;
    }
    else if (widget == &m_nextButton)
    {
        r.kind = NavigationRequest::NextScreen;
        r.arg = 0;
        r.args = m_args;
    }
    return r;
}

NavigationRequest NavigationView::handleWidgetEvent(unsigned long x, unsigned long y,
                                                    Touchscreen::tTapState tap, Widget* widget)
{
    NavigationRequest r = handleNavigation(tap, widget);
    if (r.kind != NavigationRequest::None)
        return r;
    return View::handleWidgetEvent(x, y, tap, widget);
}
