#include "Application/ScreenMain.h"

#include "Application/InitGui.h"
#include "Application/ParseTable.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/Identity.h"
#include "Fonts.h"

#include <vector>

namespace
{
const ButtonStyle MyUnitPushButtonStyle{3,      0x0000, 0x0000, 0x3666,
                                        0x8430, 0x8430, 0x1082, &Font_NotoMono16x25};

// The parameters whose change moves relays: requested resistance, decade switch and bypass
// service, long-loop close, open state, the invalidate event.
const std::vector<long> kRelayParameters{
    ParamId::sourresistance,        ParamId::servdecswitch,           ParamId::servbypass,
    ParamId::adjlongloopclosestate, ParamId::sourresistanceopenstate, ParamId::invalidateResAct};

constexpr Touchscreen::rect kCaptionRect{0, 0, 285, 33};

CaptionLabel caption(const char* text)
{
    return CaptionLabel(kCaptionRect, 3, 0x0257, 0x0000, &Font_NotoMono16x25, text);
}
} // namespace

MyUnitPushButton::MyUnitPushButton(tWidgetId id, Touchscreen::rect rect, IWidgetCallback* callback)
    : CustomPushButton(id, rect, &MyUnitPushButtonStyle, "", "", callback)
{
    setTextAlignmentCenter();
}

// --- screen 21 ---------------------------------------------------------------------------------

ViewMain::ViewMain(Screenset* level)
    : NavigationView(level), m_caption(caption(getDeviceName())),
      m_number(kNumberId, {0, 80, 320, 135}, 4, this, Touchscreen::MiddleCenter, {1, 1}),
      m_unit(kUnitId, {0, 160, 320, 193}, this), m_menuButton(kMenuId, {7, 199, 47, 239}, "(", "(", this)
{
    noClose = true;
    m_caption.setAlignCode(2);
    ErrorButton::createButton(this);
}

void ViewMain::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    registerWidget(&m_unit);
    registerWidget(&m_number);
    registerWidget(&m_menuButton);
}

void ViewMain::show()
{
    if (!m_skipRedraw)
    {
        NavigationView::show();
        m_caption.draw();
        m_unit.draw();
        m_number.draw();
        m_menuButton.draw();
    }
    m_skipRedraw = false;
    ErrorButton::Draw(this);
}

NavigationRequest ViewMain::handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                              Widget* widget)
{
    NavigationRequest r = handleNavigation(tap, widget);
    if (r.kind != NavigationRequest::None)
        return r;
    if (widget && tap == Touchscreen::TapClick)
    {
        if (widget->getId() == ErrorButton::kHomeId)
        {
            r.kind = NavigationRequest::Home;
            return r;
        }
        if (widget->getId() == ErrorButton::kErrorId)
        {
            // Every queued error, one a line; the queue is empty afterwards.
            std::string text;
            while (Error::Count() > 0)
            {
                if (!text.empty())
                    text += '\n';
                text += Error::Next();
            }
            DbUtil::setStringParameter(GuiParamId::message, text);
            r.kind = NavigationRequest::OpenLevel;
            r.screen = ScreenId::message;
            r.arg = kErrorListCallId;
            r.args.text = "Errors";
            r.args.params = {ParamDesc{GuiParamId::message, {0}}};
            return r;
        }
    }
    return View::handleWidgetEvent(x, y, tap, widget);
}

void ViewMain::teardown()
{
    // Another screen covers the readout now; it is drawn whole when this one shows again.
    m_number.forgetDrawing();
    NavigationView::teardown();
}

void ViewMain::setResistanceAct(double value, bool redraw)
{
    m_number.setValue(value);
    if (redraw)
        m_number.update();
}

void ViewMain::setResistanceActFormat(const std::string& format)
{
    m_number.setFormat(format);
}

void ViewMain::setResistanceActUnit(const std::string& unit, bool redraw)
{
    // Every relay change names the unit again; the button is drawn only when it changes (show()
    // draws it whole).
    m_unit.setText(unit, redraw && unit != m_unit.getText());
}

PresenterMain::~PresenterMain()
{
    observeRelayChanges(false);
}

void PresenterMain::observeRelayChanges(bool on)
{
    if (on == m_observing)
        return;
    if (on)
        DbUtil::addObservers(kRelayParameters, this);
    else
        DbUtil::removeObservers(kRelayParameters, this);
    m_observing = on;
}

void PresenterMain::setup(tCallArg arg, const ScreenCallArgs&)
{
    if (arg == CallArg::confirmed(kMenuCallId))
    {
        const long chosen = DbUtil::getMnemonicParameterValue(GuiParamId::mainmenu);
        if (chosen >= 0)
        {
            view()->skipNextRedraw();
            m_menuScreen = static_cast<tScreenId>(chosen);
        }
    }
    else
    {
        ViewMain* v = view();
        m_resistance = DoubleAdapter(ParamDesc{ParamId::sourresistance, {kRequested}},
                                     ParamDesc{ParamId::sourresistanceunit, {0}}, nullptr, nullptr, 0);
        m_actualUnit = UnitAdapter(
            ParamDesc{ParamId::sourresistanceactunit, {0}},
            [v](const std::string& unit, bool redraw) { v->setResistanceActUnit(unit, redraw); },
            [v](const std::string& format, bool) { v->setResistanceActFormat(format); },
            ParamDesc{ParamId::sourresistanceact, {0}});
        m_actualUnit.autoRange(4, 0.01);
        v->setResistanceAct(DbUtil::getConvertedDoubleParameter(ParamId::sourresistanceact), true);
        observeRelayChanges(true);
        m_changed = false;
    }
    m_setUp = true;
}

void PresenterMain::teardown()
{
    m_resistance.teardown();
    m_actualUnit.teardown();
    observeRelayChanges(false);
    m_setUp = false;
}

void PresenterMain::parameterChanged(const Parameter*)
{
    m_changed = true;
}

void PresenterMain::refresh()
{
    // The hold is asked in every pass, so that it sees each pass that took commands.
    if (!m_redrawHold.drawNow(m_changed && m_setUp))
        return;
    m_changed = false;
    showActualResistance();
}

void PresenterMain::showActualResistance()
{
    m_actualUnit.autoRange(4, 0.01);
    view()->setResistanceAct(DbUtil::getConvertedDoubleParameter(ParamId::sourresistanceact), true);
}

NavigationRequest PresenterMain::handleWidgetEvent(unsigned long, unsigned long, Touchscreen::tTapState tap,
                                                   Widget* widget)
{
    NavigationRequest r;
    if (!m_setUp)
        return r;
    if (tap == Touchscreen::TapIdle)
    {
        if (m_menuScreen != 0)
        {
            r.kind = NavigationRequest::OpenLevel;
            r.screen = m_menuScreen;
            r.arg = 0;
            m_menuScreen = 0;
        }
        return r;
    }
    if (tap != Touchscreen::TapClick || !widget)
        return r;
    if (widget->getId() == ViewMain::kMenuId)
    {
        r.kind = NavigationRequest::OpenLevel;
        r.screen = ScreenId::mainMenu;
        r.arg = kMenuCallId;
        r.args.text = "Menu";
        r.args.params = {ParamDesc{GuiParamId::mainmenu, {0}}};
    }
    else if (widget->getId() == ViewMain::kNumberId || widget->getId() == ViewMain::kUnitId)
        r = m_resistance.callEditor("Resistance");
    return r;
}

// --- screen 22 ---------------------------------------------------------------------------------

ViewMain2::ViewMain2(Screenset* level)
    : NavigationView(level), RotaryEncoderSupport(this), m_caption(caption("Main2")),
      m_modeLabel({0, 40, -1, 73}, 3, 0x0000, 0xFFFF, &Font_11x18, "Switching Mode"),
      m_mode(kModeId, {167, 40, 287, 73}, "Mode", this),
      m_openLabel({0, 80, -1, 113}, 3, 0x0000, 0xFFFF, &Font_11x18, "Open"),
      m_open(kOpenId, {167, 80, 287, 113}, "ONOFF", this)
{
    noClose = true;
    m_caption.setAlignCode(2);
}

void ViewMain2::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    registerWidget(&m_mode);
    registerWidget(&m_open);
    RotaryEncoderSupport::setup({&m_mode, &m_open});
}

void ViewMain2::show()
{
    NavigationView::show();
    m_caption.draw();
    m_modeLabel.draw();
    m_mode.draw();
    m_openLabel.draw();
    m_open.draw();
    ErrorButton::Draw(this);
}

NavigationRequest ViewMain2::handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                               Widget* widget)
{
    NavigationRequest r = handleNavigation(tap, widget);
    if (r.kind != NavigationRequest::None)
        return r;
    redrawControls(tap, widget);
    return View::handleWidgetEvent(x, y, tap, widget);
}

void ViewMain2::setSwitchingMode(const std::string& text, bool redraw)
{
    m_mode.setText(text, redraw);
}

void ViewMain2::setResistanceOpen(long value, bool redraw)
{
    m_open.setText(value != 0 ? "ON" : "OFF", redraw);
}

void PresenterMain2::setup(tCallArg, const ScreenCallArgs&)
{
    ViewMain2* v = view();
    m_mode = MnemonicStringAdapter(ParamDesc{ParamId::sourresistanceswitchingmode, {0}},
                                   [v](const std::string& text, bool redraw)
                                   { v->setSwitchingMode(text, redraw); });
    m_open = MnemonicValueAdapter(ParamDesc{ParamId::sourresistanceopenstate, {kRequested}},
                                  [v](long value, bool redraw) { v->setResistanceOpen(value, redraw); });
}

void PresenterMain2::teardown()
{
    m_mode.teardown();
    m_open.teardown();
}

NavigationRequest PresenterMain2::handleWidgetEvent(unsigned long, unsigned long, Touchscreen::tTapState tap,
                                                    Widget* widget)
{
    NavigationRequest r;
    if (!widget || (tap != Touchscreen::TapClick && tap != Touchscreen::TapLongUp))
        return r;
    if (widget->getId() == ViewMain2::kModeId)
        r = m_mode.callEditor("Switching Mode");
    else if (widget->getId() == ViewMain2::kOpenId)
    {
        const long open = DbUtil::getMnemonicParameterValue(ParamId::sourresistanceopenstate, {kRequested});
        DbUtil::setMnemonicParameterValue(ParamId::sourresistanceopenstate, {kRequested}, open != 0 ? 0 : 1);
    }
    return r;
}
