// The screensaver, shown after every system sleep: it draws nothing, so the display keeps what it
// showed, and the first tap after waking returns to the screen shown before.
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/RotaryEncoderSupport.h"
#include "BaseSystem/GUI/View.h"

class ScreensaverView : public View, public RotaryEncoderSupport
{
public:
    static constexpr tWidgetId kButtonId = 21;

    explicit ScreensaverView(Screenset* level);

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override { unregisterWidgets(); }
    void show() override;
    // A tap on the screen returns, once the touch that woke the unit has been let go.
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    PushButton m_button;
    bool m_released = false; // a pass without touch has been seen since the screen was shown
};

class ScreensaverPresenter : public Presenter
{
};
