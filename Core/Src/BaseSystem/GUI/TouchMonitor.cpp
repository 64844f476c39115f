#include "BaseSystem/GUI/TouchMonitor.h"

#include "BaseSystem/GUI/Widget.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/System.h"

NavigationRequest TouchMonitor::m_forceNavigate;
bool TouchMonitor::m_forceNavigatePending = false;
PowerOnState::Registration TouchMonitor::m_powerOn(PowerOnState::Stage::Gui, "TouchMonitor",
                                                   []
                                                   {
                                                       m_forceNavigate = NavigationRequest{};
                                                       m_forceNavigatePending = false;
                                                   });

void TouchMonitor::registerWidget(Widget* widget)
{
    StmAssert::Assert(m_nextWidgetIdx < maxwidgets - 1, "TouchMonitor", 26, "m_nextWidgetIdx < maxwidgets-1",
                      ERRH_GUI);
    if (!widget || widget->getId() == 0 || m_nextWidgetIdx >= maxwidgets - 1)
        return;
    for (unsigned i = 0; i < m_nextWidgetIdx; ++i)
        if (m_widgets[i]->getId() == widget->getId())
            return;
    m_widgets[m_nextWidgetIdx++] = widget;
}

NavigationRequest TouchMonitor::start()
{
    unsigned long x = 0;
    unsigned long y = 0;
    const Touchscreen::tTapState tap = Touchscreen::tapDetect(&x, &y);
    if (SYSTEM::checkSleepTimer())
    {
        NavigationRequest screensaver;
        screensaver.kind = NavigationRequest::OpenLevel;
        screensaver.screen = kScreensaverScreen;
        forceNavigate(screensaver);
        SYSTEM::sleep(); // returns once the system is awake again
    }
    if (m_forceNavigatePending)
    {
        m_forceNavigatePending = false;
        return m_forceNavigate;
    }
    for (unsigned i = 0; i < m_nextWidgetIdx; ++i)
    {
        NavigationRequest request = m_widgets[i]->testUserActions(x, y, tap);
        if (request.navigates())
            return request;
    }
    return {};
}

void TouchMonitor::forceNavigate(const NavigationRequest& request)
{
    m_forceNavigate = request;
    m_forceNavigatePending = true;
}
