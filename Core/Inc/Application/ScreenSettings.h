// The settings screens: System (23: battery, sleep enable and time), System2 (24: bootloader),
// Screen (5: screensaver, paged to from System2) and Save/Recall (2). Every row is a label and the
// control to its right.
#pragma once

#include "BaseSystem/GUI/Adapters.h"
#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/DoubleEdit.h"
#include "BaseSystem/GUI/View.h"

#include <string>

class ViewSystem : public NavigationView
{
public:
    static constexpr tWidgetId kBatteryId = 93;
    static constexpr tWidgetId kBatteryUnitId = 94;
    static constexpr tWidgetId kSleepEnableId = 86;
    static constexpr tWidgetId kSleepTimeId = 87;
    static constexpr tWidgetId kSleepTimeUnitId = 88;

    explicit ViewSystem(Screenset* level);
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;

    void setVbat(double v, bool redraw);
    void setVbatFormat(const std::string& format);
    void setVbatUnit(const std::string& unit, bool redraw);
    void setSleepEnableState(long state, bool redraw);
    DoubleEdit& sleepTime() { return m_sleepTime; }

private:
    CaptionLabel m_caption;
    Label m_batteryLabel;
    NumberField<double> m_battery;
    UnitPushButton m_batteryUnit;
    Label m_sleepEnableLabel;
    ToggleButton m_sleepEnable;
    Label m_sleepTimeLabel;
    NumberField<double> m_sleepTimeField;
    UnitPushButton m_sleepTimeUnit;
    DoubleEdit m_sleepTime;
    std::string m_batteryFormat = "%f";
};

class PresenterSystem : public PresenterOf<ViewSystem>
{
public:
    static constexpr uint32_t kBatteryRefreshMs = 1000;

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    DoubleAdapter m_battery;
    UnitAdapter m_batteryUnit;
    MnemonicValueAdapter m_sleepEnable;
    DoubleAdapter m_sleepTime;
    UnitAdapter m_sleepTimeUnit;
    uint32_t m_lastBatteryMs = 0;
};

class ViewSystem2 : public NavigationView
{
public:
    static constexpr tWidgetId kBootloaderId = 107;

    explicit ViewSystem2(Screenset* level);
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;
    // The start button asks for a second tap while armed.
    void setArmed(bool armed);

private:
    CaptionLabel m_caption;
    Label m_bootloaderLabel;
    PushButton m_bootloader;
    Label m_hint;
};

// The bootloader starts only on a second tap within kConfirmMs of the first: one stray tap does
// nothing lasting.
class PresenterSystem2 : public PresenterOf<ViewSystem2>
{
public:
    static constexpr uint32_t kConfirmMs = 5000;

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    bool m_armed = false;
    uint32_t m_armedMs = 0;
};

class ViewScreen : public NavigationView
{
public:
    static constexpr tWidgetId kScreensaverId = 83;
    static constexpr tWidgetId kTimeId = 84;
    static constexpr tWidgetId kTimeUnitId = 85;

    explicit ViewScreen(Screenset* level);
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;
    void setScreenSaverState(long state, bool redraw);
    DoubleEdit& time() { return m_time; }

private:
    CaptionLabel m_caption;
    Label m_screensaverLabel;
    ToggleButton m_screensaver;
    Label m_timeLabel;
    NumberField<double> m_timeField;
    UnitPushButton m_timeUnit;
    DoubleEdit m_time;
};

class PresenterScreen : public PresenterOf<ViewScreen>
{
public:
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    MnemonicValueAdapter m_state;
    DoubleAdapter m_time;
    UnitAdapter m_timeUnit;
};

class ViewSaveRecall : public NavigationView
{
public:
    static constexpr tWidgetId kSaveId = 79;
    static constexpr tWidgetId kAutosaveId = 80;
    static constexpr tWidgetId kRecallId = 81;
    static constexpr tWidgetId kPresetId = 82;

    explicit ViewSaveRecall(Screenset* level);
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void show() override;
    void setAutosaveState(long state, bool redraw);

private:
    CaptionLabel m_caption;
    Label m_labels[4];
    PushButton m_save;
    PushButton m_recall;
    PushButton m_preset;
    ToggleButton m_autosave;
};

class PresenterSaveRecall : public PresenterOf<ViewSaveRecall>
{
public:
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    MnemonicValueAdapter m_autosave;
};
