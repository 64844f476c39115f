#include "Application/ScreenSettings.h"

#include "Application/ParseTable.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/GUI/NumberText.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "Fonts.h"
#include "HalTick.h"

namespace
{
constexpr int16_t kControlLeft = 175;

CaptionLabel caption(const char* text)
{
    return CaptionLabel({0, 0, 285, 33}, 3, 0x0257, 0x0000, &Font_NotoMono16x25, text);
}

Label rowLabel(int16_t y, const char* text)
{
    return Label({0, y, -1, static_cast<int16_t>(y + 33)}, 3, 0x0000, 0xFFFF, &Font_11x18, text);
}

NumberField<double> numberField(tWidgetId id, Touchscreen::rect rect, IWidgetCallback* callback)
{
    return NumberField<double>(id, rect, 3, 0x0000, 0xFFFF, 0x8430, 0x1082, &Font_NotoMono16x25, callback);
}

Touchscreen::rect row(int16_t x1, int16_t y, int16_t x2)
{
    return {x1, y, x2, static_cast<int16_t>(y + 33)};
}

void toggle(long id)
{
    const long state = DbUtil::getMnemonicParameterValue(id);
    DbUtil::setMnemonicParameterValue(id, state != 0 ? 0 : 1);
}

bool tapped(Touchscreen::tTapState tap, const Widget* widget)
{
    return widget && (tap == Touchscreen::TapClick || tap == Touchscreen::TapLongUp);
}
} // namespace

// --- screen 23 ---------------------------------------------------------------------------------

ViewSystem::ViewSystem(Screenset* level)
    : NavigationView(level), m_caption(caption("System")), m_batteryLabel(rowLabel(40, "Battery")),
      m_battery(numberField(kBatteryId, row(kControlLeft, 40, 271), nullptr)),
      m_batteryUnit(kBatteryUnitId, row(273, 40, 320), "", nullptr),
      m_sleepEnableLabel(rowLabel(80, "Sleep Enable")),
      m_sleepEnable(kSleepEnableId, row(kControlLeft, 80, 271), "OFF", "ON", this),
      m_sleepTimeLabel(rowLabel(120, "Sleep Time")),
      m_sleepTimeField(numberField(kSleepTimeId, row(kControlLeft, 120, 271), this)),
      m_sleepTimeUnit(kSleepTimeUnitId, row(273, 120, 320), "", this),
      m_sleepTime(&m_sleepTimeField, &m_sleepTimeUnit)
{
    m_caption.setAlignCode(2); // centred, as on the main screens
    m_battery.setAlignCode(2);
    m_sleepTimeField.setAlignCode(2);
}

void ViewSystem::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    registerWidget(&m_sleepEnable);
    registerWidget(&m_sleepTimeField);
    registerWidget(&m_sleepTimeUnit);
}

void ViewSystem::show()
{
    NavigationView::show();
    m_caption.draw();
    m_batteryLabel.draw();
    m_battery.draw();
    m_batteryUnit.draw();
    m_sleepEnableLabel.draw();
    m_sleepEnable.draw();
    m_sleepTimeLabel.draw();
    m_sleepTimeField.draw();
    m_sleepTimeUnit.draw();
    ErrorButton::Draw(this);
}

void ViewSystem::setVbat(double v, bool redraw)
{
    const std::string text = formatNumberText(m_batteryFormat, v);
    if (redraw && text == m_battery.getText())
        return;
    m_battery.setText(text, redraw);
}

void ViewSystem::setVbatFormat(const std::string& format)
{
    m_batteryFormat = format;
    m_battery.setFormat(format);
}

void ViewSystem::setVbatUnit(const std::string& unit, bool redraw)
{
    m_batteryUnit.setText(unit, redraw);
}

void ViewSystem::setSleepEnableState(long state, bool redraw)
{
    m_sleepEnable.setState(state != 0, redraw);
}

void PresenterSystem::setup(tCallArg, const ScreenCallArgs&)
{
    ViewSystem* v = view();
    // The unit first: the value is then shown in it (also in a unit a recall brought back).
    m_batteryUnit = UnitAdapter(
        ParamDesc{ParamId::systvbattunit, {0}},
        [v](const std::string& unit, bool redraw) { v->setVbatUnit(unit, redraw); },
        [v](const std::string& format, bool) { v->setVbatFormat(format); },
        ParamDesc{ParamId::systvbatt, {0}});
    m_battery = DoubleAdapter(
        ParamDesc{ParamId::systvbatt, {0}}, ParamDesc{ParamId::systvbattunit, {0}},
        [v](double value, bool redraw) { v->setVbat(value, redraw); }, nullptr, 0);
    m_sleepEnable =
        MnemonicValueAdapter(ParamDesc{ParamId::systsleepenablestate, {0}},
                             [v](long state, bool redraw) { v->setSleepEnableState(state, redraw); });
    m_sleepTimeUnit = UnitAdapter(ParamDesc{ParamId::systsleeptimeunit, {0}},
                                  ParamDesc{ParamId::systsleeptime, {0}}, v->sleepTime());
    m_sleepTime = DoubleAdapter(ParamDesc{ParamId::systsleeptime, {0}},
                                ParamDesc{ParamId::systsleeptimeunit, {0}}, v->sleepTime(), 0);
    m_lastBatteryMs = HAL_GetTick();
}

void PresenterSystem::teardown()
{
    m_battery.teardown();
    m_batteryUnit.teardown();
    m_sleepEnable.teardown();
    m_sleepTime.teardown();
    m_sleepTimeUnit.teardown();
}

NavigationRequest PresenterSystem::handleWidgetEvent(unsigned long, unsigned long, Touchscreen::tTapState tap,
                                                     Widget* widget)
{
    NavigationRequest r;
    if (tapped(tap, widget))
    {
        const tWidgetId id = widget->getId();
        if (id == ViewSystem::kSleepEnableId)
            toggle(ParamId::systsleepenablestate);
        else if (id == ViewSystem::kSleepTimeId || id == ViewSystem::kSleepTimeUnitId)
            r = m_sleepTime.callEditor("Sleep Time");
        return r;
    }
    // The battery is measured anew once a second, shown through the parameter in its unit.
    const uint32_t now = HAL_GetTick();
    if (now - m_lastBatteryMs >= kBatteryRefreshMs)
    {
        m_lastBatteryMs = now;
        m_battery.update(true);
    }
    return r;
}

// --- screen 24 ---------------------------------------------------------------------------------

ViewSystem2::ViewSystem2(Screenset* level)
    : NavigationView(level), m_caption(caption("System2")), m_bootloaderLabel(rowLabel(80, "Bootloader")),
      m_bootloader(kBootloaderId, row(kControlLeft, 80, 271), "start", this),
      m_hint({0, 130, 320, 160}, 0, 0x0000, 0xFBE0, &Font_11x18, "")
{
    m_caption.setAlignCode(2); // centred, as on the main screens
    m_bootloader.setTextAlignmentCenter();
    m_hint.setAlignCode(2);
}

void ViewSystem2::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    registerWidget(&m_bootloader);
}

void ViewSystem2::show()
{
    NavigationView::show();
    m_caption.draw();
    m_bootloaderLabel.draw();
    m_bootloader.draw();
    m_hint.draw();
    ErrorButton::Draw(this);
}

void ViewSystem2::setArmed(bool armed)
{
    m_bootloader.setText(armed ? "sure?" : "start", true);
    m_hint.setText(armed ? "Tap again: bootloader" : "", true);
}

void PresenterSystem2::setup(tCallArg, const ScreenCallArgs&)
{
    m_armed = false;
    view()->setArmed(false);
}

NavigationRequest PresenterSystem2::handleWidgetEvent(unsigned long, unsigned long,
                                                      Touchscreen::tTapState tap, Widget* widget)
{
    NavigationRequest r;
    const uint32_t now = HAL_GetTick();
    if (tap == Touchscreen::TapClick && widget && widget->getId() == ViewSystem2::kBootloaderId)
    {
        if (m_armed && now - m_armedMs < kConfirmMs)
        {
            m_armed = false;
            DbUtil::setEventParameter(ParamId::systbootloaderevent);
            return r;
        }
        m_armed = true;
        m_armedMs = now;
        view()->setArmed(true);
        return r;
    }
    // Any other tap, or the time running out, disarms.
    if (m_armed && ((tap == Touchscreen::TapClick && widget) || now - m_armedMs >= kConfirmMs))
    {
        m_armed = false;
        view()->setArmed(false);
    }
    return r;
}

// --- screen 5 ----------------------------------------------------------------------------------

ViewScreen::ViewScreen(Screenset* level)
    : NavigationView(level), m_caption(caption("Screen")), m_screensaverLabel(rowLabel(40, "Screensaver")),
      m_screensaver(kScreensaverId, row(188, 40, 276), "OFF", "ON", this), m_timeLabel(rowLabel(80, "-Time")),
      m_timeField(numberField(kTimeId, row(188, 80, 276), this)),
      m_timeUnit(kTimeUnitId, row(278, 80, 320), "", this), m_time(&m_timeField, &m_timeUnit)
{
    m_caption.setAlignCode(2); // centred, as on the main screens
    m_timeField.setAlignCode(2);
}

void ViewScreen::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    registerWidget(&m_screensaver);
    registerWidget(&m_timeField);
    registerWidget(&m_timeUnit);
}

void ViewScreen::show()
{
    NavigationView::show();
    m_caption.draw();
    m_screensaverLabel.draw();
    m_screensaver.draw();
    m_timeLabel.draw();
    m_timeField.draw();
    m_timeUnit.draw();
    ErrorButton::Draw(this);
}

void ViewScreen::setScreenSaverState(long state, bool redraw)
{
    m_screensaver.setState(state != 0, redraw);
}

void PresenterScreen::setup(tCallArg, const ScreenCallArgs&)
{
    // Built on every entry, also after a cancelled editor: teardown removed the adapters.
    ViewScreen* v = view();
    m_state = MnemonicValueAdapter(ParamDesc{ParamId::screensaverstate, {0}},
                                   [v](long state, bool redraw) { v->setScreenSaverState(state, redraw); });
    m_timeUnit = UnitAdapter(ParamDesc{ParamId::screensavertimeunit, {0}},
                             ParamDesc{ParamId::screensavertime, {0}}, v->time());
    m_time = DoubleAdapter(ParamDesc{ParamId::screensavertime, {0}},
                           ParamDesc{ParamId::screensavertimeunit, {0}}, v->time(), 0);
}

void PresenterScreen::teardown()
{
    m_state.teardown();
    m_time.teardown();
    m_timeUnit.teardown();
}

NavigationRequest PresenterScreen::handleWidgetEvent(unsigned long, unsigned long, Touchscreen::tTapState tap,
                                                     Widget* widget)
{
    NavigationRequest r;
    if (!tapped(tap, widget))
        return r;
    const tWidgetId id = widget->getId();
    if (id == ViewScreen::kScreensaverId)
        toggle(ParamId::screensaverstate);
    else if (id == ViewScreen::kTimeId || id == ViewScreen::kTimeUnitId)
        r = m_time.callEditor("Screensaver Time");
    return r;
}

// --- screen 2 ----------------------------------------------------------------------------------

ViewSaveRecall::ViewSaveRecall(Screenset* level)
    : NavigationView(level),
      m_caption(caption("Save/Recall")), m_labels{rowLabel(40, "Save"), rowLabel(80, "Recall"),
                                                  rowLabel(120, "Preset"), rowLabel(160, "Autosave")},
      m_save(kSaveId, row(189, 40, 309), "execute", this),
      m_recall(kRecallId, row(189, 80, 309), "execute", this),
      m_preset(kPresetId, row(189, 120, 309), "execute", this),
      m_autosave(kAutosaveId, row(189, 160, 309), "OFF", "ON", this)
{
    m_caption.setAlignCode(2); // centred, as on the main screens
    for (PushButton* b : {&m_save, &m_recall, &m_preset})
        b->setTextAlignmentCenter();
}

void ViewSaveRecall::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    for (Button* b : std::initializer_list<Button*>{&m_save, &m_recall, &m_preset, &m_autosave})
        registerWidget(b);
}

void ViewSaveRecall::show()
{
    NavigationView::show();
    m_caption.draw();
    for (Label& l : m_labels)
        l.draw();
    for (Button* b : std::initializer_list<Button*>{&m_save, &m_recall, &m_preset, &m_autosave})
        b->draw();
    ErrorButton::Draw(this);
}

void ViewSaveRecall::setAutosaveState(long state, bool redraw)
{
    m_autosave.setState(state != 0, redraw);
}

void PresenterSaveRecall::setup(tCallArg, const ScreenCallArgs&)
{
    ViewSaveRecall* v = view();
    m_autosave = MnemonicValueAdapter(ParamDesc{ParamId::autosavestate, {0}},
                                      [v](long state, bool redraw) { v->setAutosaveState(state, redraw); });
}

void PresenterSaveRecall::teardown()
{
    m_autosave.teardown();
}

NavigationRequest PresenterSaveRecall::handleWidgetEvent(unsigned long, unsigned long,
                                                         Touchscreen::tTapState tap, Widget* widget)
{
    NavigationRequest r;
    if (!tapped(tap, widget))
        return r;
    switch (widget->getId())
    {
    case ViewSaveRecall::kSaveId:
        DbUtil::setEventParameter(ParamId::save);
        break;
    case ViewSaveRecall::kRecallId:
        DbUtil::setEventParameter(ParamId::recall);
        break;
    case ViewSaveRecall::kPresetId:
        DbUtil::setEventParameter(ParamId::preset);
        break;
    case ViewSaveRecall::kAutosaveId:
        toggle(ParamId::autosavestate);
        break;
    default:
        break;
    }
    return r;
}
