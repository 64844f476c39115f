// The calibration level: screen 6 (instructions), 7 (long loop), 8 (short loop) and 9 (relay
// resistance and saving), paged through in this order. Every measured value is typed into the
// keypad editor; the ohmmeter reads the terminals.
#pragma once

#include "BaseSystem/GUI/Adapters.h"
#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/DoubleEdit.h"
#include "BaseSystem/GUI/MessageScreen.h"
#include "BaseSystem/GUI/View.h"

#include <string>

class ViewCalibrate : public MessageView
{
public:
    using MessageView::MessageView;
};

// The instructions; a hint when the stage measurements are missing.
class PresenterCalibrate : public PresenterOf<MessageView>
{
public:
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
};

// One step of the calibration: a push button row and a measured-value row.
class ViewCalibrateStep : public NavigationView
{
public:
    struct Layout
    {
        const char* caption;
        const char* buttonLabel;
        const char* buttonText;
        tWidgetId buttonId;
        int16_t buttonY;
        const char* valueLabel;
        tWidgetId fieldId;
        tWidgetId unitId;
        int16_t valueY;
    };

    ViewCalibrateStep(Screenset* level, const Layout& layout);
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;
    DoubleEdit& value() { return m_value; }
    void setButtonText(const std::string& text, bool redraw) { m_button.setText(text, redraw); }

private:
    CaptionLabel m_caption;
    Label m_buttonLabel;
    PushButton m_button;
    Label m_valueLabel;
    NumberField<double> m_field;
    UnitPushButton m_unit;
    DoubleEdit m_value;
};

class ViewCalibrate2 : public ViewCalibrateStep
{
public:
    static constexpr tWidgetId kCloseLoopId = 98;
    static constexpr tWidgetId kFieldId = 99;
    static constexpr tWidgetId kUnitId = 100;
    explicit ViewCalibrate2(Screenset* level);
    // "ON" while the long loop is closed.
    void setLongLoopClose(long value, bool redraw);
};

class ViewCalibrate3 : public ViewCalibrateStep
{
public:
    static constexpr tWidgetId kSetZeroId = 103;
    static constexpr tWidgetId kFieldId = 101;
    static constexpr tWidgetId kUnitId = 102;
    explicit ViewCalibrate3(Screenset* level);
};

class ViewCalibrate4 : public ViewCalibrateStep
{
public:
    static constexpr tWidgetId kFieldId = 104;
    static constexpr tWidgetId kUnitId = 105;
    static constexpr tWidgetId kSaveId = 106;
    explicit ViewCalibrate4(Screenset* level);
};

// The measured value of a step, bound to its view; the step's button is the subclass's.
class PresenterCalibrateStep : public PresenterOf<ViewCalibrateStep>
{
public:
    PresenterCalibrateStep(long valueId, long unitId, tWidgetId fieldId, tWidgetId unitButtonId,
                           const char* caption);
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

protected:
    virtual void buttonTapped() = 0;

private:
    long m_valueId;
    long m_unitId;
    tWidgetId m_fieldId;
    tWidgetId m_unitButtonId;
    const char* m_editorCaption;
    DoubleAdapter m_value;
    UnitAdapter m_unit;
};

// Closes or opens the long loop, so that the ohmmeter reads Rll.
class PresenterCalibrate2 : public PresenterCalibrateStep
{
public:
    PresenterCalibrate2();
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;

protected:
    void buttonTapped() override;

private:
    MnemonicValueAdapter m_loopClose;
};

// Requests 0 Ohm, which the short loop realises, so that the ohmmeter reads Rsl.
class PresenterCalibrate3 : public PresenterCalibrateStep
{
public:
    PresenterCalibrate3();

protected:
    void buttonTapped() override;
};

// Stores the adjustment data.
class PresenterCalibrate4 : public PresenterCalibrateStep
{
public:
    PresenterCalibrate4();

protected:
    void buttonTapped() override;
};
