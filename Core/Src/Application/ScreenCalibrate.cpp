#include "Application/ScreenCalibrate.h"

#include "Application/ParseTable.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "Fonts.h"

namespace
{
constexpr int16_t kControlLeft = 145;

Touchscreen::rect row(int16_t x1, int16_t y, int16_t x2)
{
    return {x1, y, x2, static_cast<int16_t>(y + 33)};
}

Label rowLabel(int16_t y, const char* text)
{
    return Label({0, y, -1, static_cast<int16_t>(y + 33)}, 3, 0x0000, 0xFFFF, &Font_11x18, text);
}
} // namespace

void PresenterCalibrate::setup(tCallArg, const ScreenCallArgs&)
{
    std::string text = "Connect an ohmmeter\nto the terminals.";
    if (DbUtil::getMnemonicParameterValue(ParamId::adjstagecalstate) == 0)
        text += "\n\nStage calibration data not found. Recommended for improved accuracy < 50Ohm.";
    view()->setCaption("Calibrate");
    view()->setMessageAlignment(0);
    view()->setMessage(text);
}

ViewCalibrateStep::ViewCalibrateStep(Screenset* level, const Layout& l)
    : NavigationView(level), m_caption({0, 0, 285, 33}, 3, 0x0257, 0x0000, &Font_NotoMono16x25, l.caption),
      m_buttonLabel(rowLabel(l.buttonY, l.buttonLabel)),
      m_button(l.buttonId, row(kControlLeft, l.buttonY, 265), l.buttonText, this),
      m_valueLabel(rowLabel(l.valueY, l.valueLabel)),
      m_field(l.fieldId, row(kControlLeft, l.valueY, 265), 3, 0x0000, 0xFFFF, 0x8430, 0x1082,
              &Font_NotoMono16x25, this),
      m_unit(l.unitId, row(267, l.valueY, 320), "", this), m_value(&m_field, &m_unit)
{
    m_caption.setAlignCode(2); // centred, as on the main screens
    m_button.setTextAlignmentCenter();
    m_field.setAlignCode(2);
}

void ViewCalibrateStep::setup(tCallArg arg, const ScreenCallArgs& args)
{
    NavigationView::setup(arg, args);
    registerWidget(&m_button);
    registerWidget(&m_field);
    registerWidget(&m_unit);
}

void ViewCalibrateStep::show()
{
    NavigationView::show();
    m_caption.draw();
    m_buttonLabel.draw();
    m_button.draw();
    m_valueLabel.draw();
    m_field.draw();
    m_unit.draw();
    ErrorButton::Draw(this);
}

ViewCalibrate2::ViewCalibrate2(Screenset* level)
    : ViewCalibrateStep(
          level, {"Calibrate2", "Close L. Loop", "OnOff", kCloseLoopId, 40, "Rll", kFieldId, kUnitId, 80})
{
}

void ViewCalibrate2::setLongLoopClose(long value, bool)
{
    setButtonText(value != 0 ? "ON" : "OFF", true);
}

ViewCalibrate3::ViewCalibrate3(Screenset* level)
    : ViewCalibrateStep(level,
                        {"Calibrate3", "Set 0 Ohm", "execute", kSetZeroId, 40, "Rsl", kFieldId, kUnitId, 80})
{
}

ViewCalibrate4::ViewCalibrate4(Screenset* level)
    : ViewCalibrateStep(level,
                        {"Calibrate4", "Save", "execute", kSaveId, 80, "Rrelay", kFieldId, kUnitId, 40})
{
}

PresenterCalibrateStep::PresenterCalibrateStep(long valueId, long unitId, tWidgetId fieldId,
                                               tWidgetId unitButtonId, const char* caption)
    : m_valueId(valueId), m_unitId(unitId), m_fieldId(fieldId), m_unitButtonId(unitButtonId),
      m_editorCaption(caption)
{
}

void PresenterCalibrateStep::setup(tCallArg, const ScreenCallArgs&)
{
    // Built on every entry, also after a cancelled editor: teardown removed the adapters.
    DoubleEdit& edit = view()->value();
    m_unit = UnitAdapter(ParamDesc{m_unitId, {0}}, ParamDesc{m_valueId, {0}}, edit);
    m_value = DoubleAdapter(ParamDesc{m_valueId, {0}}, ParamDesc{m_unitId, {0}}, edit, 0);
}

void PresenterCalibrateStep::teardown()
{
    m_value.teardown();
    m_unit.teardown();
}

NavigationRequest PresenterCalibrateStep::handleWidgetEvent(unsigned long, unsigned long,
                                                            Touchscreen::tTapState tap, Widget* widget)
{
    NavigationRequest r;
    if (!widget || (tap != Touchscreen::TapClick && tap != Touchscreen::TapLongUp))
        return r;
    const tWidgetId id = widget->getId();
    if (id == m_fieldId || id == m_unitButtonId)
        r = m_value.callEditor(m_editorCaption);
    else if (id == ViewCalibrate2::kCloseLoopId || id == ViewCalibrate3::kSetZeroId ||
             id == ViewCalibrate4::kSaveId)
        buttonTapped();
    return r;
}

PresenterCalibrate2::PresenterCalibrate2()
    : PresenterCalibrateStep(ParamId::adjlongloopresistance, ParamId::adjlongloopresistanceunit,
                             ViewCalibrate2::kFieldId, ViewCalibrate2::kUnitId, "Measured Rll")
{
}

void PresenterCalibrate2::setup(tCallArg arg, const ScreenCallArgs& args)
{
    PresenterCalibrateStep::setup(arg, args);
    auto* v = static_cast<ViewCalibrate2*>(view());
    m_loopClose = MnemonicValueAdapter(ParamDesc{ParamId::adjlongloopclosestate, {0}},
                                       [v](long value, bool redraw) { v->setLongLoopClose(value, redraw); });
}

void PresenterCalibrate2::teardown()
{
    PresenterCalibrateStep::teardown();
    m_loopClose.teardown();
}

void PresenterCalibrate2::buttonTapped()
{
    const long closed = DbUtil::getMnemonicParameterValue(ParamId::adjlongloopclosestate);
    DbUtil::setMnemonicParameterValue(ParamId::adjlongloopclosestate, closed != 0 ? 0 : 1);
}

PresenterCalibrate3::PresenterCalibrate3()
    : PresenterCalibrateStep(ParamId::adjshortloopresistance, ParamId::adjshortloopresistanceunit,
                             ViewCalibrate3::kFieldId, ViewCalibrate3::kUnitId, "Measured Rsl")
{
}

void PresenterCalibrate3::buttonTapped()
{
    DbUtil::setDoubleParameter(ParamDesc{ParamId::sourresistance, {kRequested}}, 0, 0);
}

PresenterCalibrate4::PresenterCalibrate4()
    : PresenterCalibrateStep(ParamId::adjrelayresistance, ParamId::adjrelayresistanceunit,
                             ViewCalibrate4::kFieldId, ViewCalibrate4::kUnitId, "Rrelay")
{
}

void PresenterCalibrate4::buttonTapped()
{
    DbUtil::setEventParameter(ParamId::adjsave);
}
