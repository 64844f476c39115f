// The widgets of one view and the dispatch of each pass's touch to them.
#pragma once

#include "BaseSystem/GUI/NavigationRequest.h"
#include "BaseSystem/PowerOnState.h"

class Widget;

class TouchMonitor
{
public:
    static constexpr unsigned maxwidgets = 40;
    static constexpr tScreenId kScreensaverScreen = 999;

    // Appends a widget (not owned); id 0 and an id already registered are left out. More than
    // maxwidgets - 1 widgets are a programming error.
    void registerWidget(Widget* widget);
    void clear() { m_nextWidgetIdx = 0; }
    unsigned count() const { return m_nextWidgetIdx; }

    // One dispatch pass: the tap state, the sleep check, then the widgets in the order added;
    // the first navigation wins.
    NavigationRequest start();

    // A navigation that does not come from a widget (the sleep path), taken by the next pass.
    static void forceNavigate(const NavigationRequest& request);

private:
    static NavigationRequest m_forceNavigate;
    static bool m_forceNavigatePending;
    static PowerOnState::Registration m_powerOn;

    Widget* m_widgets[maxwidgets] = {};
    unsigned m_nextWidgetIdx = 0;
};
