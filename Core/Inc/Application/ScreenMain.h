// The main level: screen 21 shows the resistance actually present in large digits and opens the
// editor of the requested resistance; screen 22 shows and changes the switching mode and the open
// state. The main view also owns the error/home indicator of every screen.
#pragma once

#include "BaseSystem/GUI/Adapters.h"
#include "BaseSystem/GUI/BigNumberField.h"
#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/RedrawHold.h"
#include "BaseSystem/GUI/RotaryEncoderSupport.h"
#include "BaseSystem/GUI/View.h"

#include <string>

// The unit of the main readout: green text on black.
class MyUnitPushButton : public CustomPushButton
{
public:
    MyUnitPushButton(tWidgetId id, Touchscreen::rect rect, IWidgetCallback* callback);
};

class ViewMain : public NavigationView
{
public:
    static constexpr tWidgetId kUnitId = 92;
    static constexpr tWidgetId kNumberId = 95;
    static constexpr tWidgetId kMenuId = 19;
    // Call id of the error list opened from the indicator.
    static constexpr tCallArg kErrorListCallId = 123;

    explicit ViewMain(Screenset* level);

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;
    void teardown() override;
    // The navigation buttons; home and the error list from the indicator of any screen; then the
    // presenter.
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

    // With redraw only the digits that change are drawn, while the readout is on the screen.
    void setResistanceAct(double value, bool redraw);
    void setResistanceActFormat(const std::string& format);
    void setResistanceActUnit(const std::string& unit, bool redraw);
    // The next show() draws nothing: a level opens from the menu at once.
    void skipNextRedraw() { m_skipRedraw = true; }

private:
    CaptionLabel m_caption;
    BigNumberField m_number;
    MyUnitPushButton m_unit;
    MenuButton m_menuButton;
    bool m_skipRedraw = false;
};

class PresenterMain : public PresenterOf<ViewMain>, public ParameterObserver
{
public:
    static constexpr tCallArg kMenuCallId = 51;

    ~PresenterMain() override;
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    // A relay change is only noted: the actual value is read in a later GUI pass, after every
    // observer of the change has run, and while a host sends command after command, once it
    // pauses (RedrawHold).
    void parameterChanged(const Parameter* p) override;
    void refresh() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    void showActualResistance();
    void observeRelayChanges(bool on);

    DoubleAdapter m_resistance;
    UnitAdapter m_actualUnit;
    RedrawHold m_redrawHold;
    tScreenId m_menuScreen = 0; // chosen in the main menu, opened at the next idle tick
    bool m_setUp = false;
    bool m_observing = false;
    bool m_changed = false;
};

class ViewMain2 : public NavigationView, public RotaryEncoderSupport
{
public:
    static constexpr tWidgetId kModeId = 96;
    static constexpr tWidgetId kOpenId = 97;

    explicit ViewMain2(Screenset* level);

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

    void setSwitchingMode(const std::string& text, bool redraw);
    // "ON" while the loop is open.
    void setResistanceOpen(long value, bool redraw);

private:
    CaptionLabel m_caption;
    Label m_modeLabel;
    PushButton m_mode;
    Label m_openLabel;
    PushButton m_open;
};

class PresenterMain2 : public PresenterOf<ViewMain2>
{
public:
    // Builds the adapters on every entry: teardown removed them, also before a cancelled return.
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    MnemonicStringAdapter m_mode;
    MnemonicValueAdapter m_open;
};
