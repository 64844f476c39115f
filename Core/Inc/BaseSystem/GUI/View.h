// The visible half of a screen: its widgets, their drawing and the callback of their events.
// NavigationView adds the close, previous and next buttons along the bottom left.
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/Presenter.h"
#include "BaseSystem/GUI/Screen.h"
#include "BaseSystem/GUI/TouchMonitor.h"
#include "BaseSystem/GUI/Widget.h"

class View : public IWidgetCallback
{
public:
    explicit View(Screenset* level = nullptr) : m_level(level) {}
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Forwards to the presenter; without one, no navigation.
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;
    // A fresh call stores its call id and arguments; a screen coming back with a result code, or
    // paging, keeps those it was opened with.
    virtual void setup(tCallArg arg, const ScreenCallArgs& args);
    virtual void teardown() {}
    virtual void show() {}

    void setPresenter(IPresenter* presenter) { m_presenter = presenter; }
    void registerWidget(Widget* widget) { m_monitor.registerWidget(widget); }
    void unregisterWidgets() { m_monitor.clear(); }
    // One dispatch pass over the registered widgets.
    NavigationRequest start() { return m_monitor.start(); }

    tCallArg callId() const { return m_callId; }
    const ScreenCallArgs& args() const { return m_args; }

protected:
    IPresenter* m_presenter = nullptr;
    Screenset* m_level;
    TouchMonitor m_monitor;
    tCallArg m_callId = 0;
    ScreenCallArgs m_args;
};

class NavigationView : public View
{
public:
    static constexpr tWidgetId kPreviousId = 1;
    static constexpr tWidgetId kNextId = 2;
    static constexpr tWidgetId kCloseId = 3;

    explicit NavigationView(Screenset* level);

    // Registers previous and next as the level position allows, and close unless noClose.
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override { unregisterWidgets(); }
    // Black screen, then the navigation buttons.
    void show() override;
    // The navigation buttons, then the presenter.
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

protected:
    // The request of a tap on close, previous or next; none for any other event.
    NavigationRequest handleNavigation(Touchscreen::tTapState tap, const Widget* widget) const;
    bool hasPrevious() const { return m_level && m_level->position > 0; }
    bool hasNext() const { return m_level && !m_level->isLast(); }

    MenuButton m_closeButton;
    MenuButton m_previousButton;
    MenuButton m_nextButton;
    tCallArg m_setupArg = 0;
    bool noClose = false;
};
