#include "BaseSystem/GUI/TouchMonitor.h"
#include "BaseSystem/GUI/Widget.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/System.h"
#include "BoardPeripherals.h"
#include "SimGpio.h"
#include "SimUart.h"
#include "TouchFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using TS = Touchscreen;

struct Event
{
    int widget;
    int tap;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os)
{
    *os << "{widget " << e.widget << ", tap " << e.tap << "}";
}

// A view that records what reaches it and may answer one tap with a navigation.
class RecordingView : public IWidgetCallback
{
public:
    NavigationRequest handleWidgetEvent(unsigned long, unsigned long, TS::tTapState tap,
                                        Widget* widget) override
    {
        events.push_back({widget->getId(), tap});
        NavigationRequest r;
        if (tap == navigateOn)
            r.kind = NavigationRequest::Home;
        return r;
    }
    // The touch events, one of each run of equal ones (a state lasts for many passes).
    std::vector<Event> taps() const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.tap != TS::TapIdle && (out.empty() || !(out.back() == e)))
                out.push_back(e);
        return out;
    }
    std::vector<Event> events;
    int navigateOn = -1;
};

class TestWidget : public Widget
{
public:
    TestWidget(tWidgetId id, Touchscreen::rect r, IWidgetCallback* view, bool consumes = false)
        : Widget(id, r, view), m_consumes(consumes)
    {
    }
    bool handleEvent(long, long, TS::tTapState tap) override
    {
        feedback.push_back(tap);
        return m_consumes;
    }
    void draw() override { ++draws; }
    std::vector<int> feedback;
    int draws = 0;

private:
    bool m_consumes;
};

constexpr Touchscreen::rect kLeft{0, 0, 160, 240};
constexpr Touchscreen::rect kRight{160, 0, 320, 240};

class DispatchTest : public TouchTest
{
protected:
    // Dispatch passes of one millisecond for ms; the last navigation asked for.
    NavigationRequest dispatch(double ms)
    {
        NavigationRequest last;
        for (double t = 0; t < ms; t += 1)
        {
            advanceMs(1);
            NavigationRequest r = monitor.start();
            if (r.navigates())
                last = r;
        }
        return last;
    }
    NavigationRequest tapAt(unsigned x, unsigned y, double ms = 100)
    {
        Sim::Touch::startGesture(hold(x, y, ms));
        return dispatch(ms + 50);
    }

    RecordingView view;
    TouchMonitor monitor;
};

TEST_F(DispatchTest, OnlyWidgetsWithAnIdOfTheirOwnAreRegistered)
{
    TestWidget zero(0, kLeft, &view), first(7, kLeft, &view), again(7, kRight, &view),
        other(8, kRight, &view);
    for (Widget* w : {static_cast<Widget*>(&zero), static_cast<Widget*>(&first), static_cast<Widget*>(&again),
                      static_cast<Widget*>(&other)})
        monitor.registerWidget(w);
    EXPECT_EQ(monitor.count(), 2u);
    tapAt(200, 100);
    EXPECT_EQ(view.taps(), (std::vector<Event>{{8, TS::TapDown}, {8, TS::TapClick}}));
    EXPECT_TRUE(again.feedback.empty());
}

TEST_F(DispatchTest, TheFortiethWidgetIsAProgrammingError)
{
    std::vector<std::unique_ptr<TestWidget>> widgets;
    for (int id = 1; id <= 40; ++id)
        widgets.push_back(std::make_unique<TestWidget>(id, kLeft, &view));
    StmAssert::bEnable = false; // the check still keeps the array whole
    for (auto& w : widgets)
        monitor.registerWidget(w.get());
    EXPECT_EQ(monitor.count(), TouchMonitor::maxwidgets - 1);
    StmAssert::bEnable = true;
    monitor.clear();
    for (int i = 0; i < 39; ++i)
        monitor.registerWidget(widgets[i].get());
    EXPECT_EXIT(
        {
            Sim::Uart::setCapture(false);
            Sim::Uart::setSink(stderr);
            MX_IWDG_Init(); // ends the fault loop
            monitor.registerWidget(widgets[39].get());
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus),
        "Assert: TouchMonitor \\(26\\): m_nextWidgetIdx < maxwidgets-1");
}

TEST_F(DispatchTest, ATouchGoesOnToTheNextWidgetWhenTheFirstConsumesIt)
{
    TestWidget consuming(1, {0, 0, 200, 240}, &view, true), under(2, {100, 0, 320, 240}, &view);
    monitor.registerWidget(&consuming);
    monitor.registerWidget(&under);
    tapAt(150, 100);
    EXPECT_EQ(consuming.feedback.back(), TS::TapClick);
    EXPECT_EQ(under.feedback.back(), TS::TapClick);
    EXPECT_EQ(view.taps(), (std::vector<Event>{{2, TS::TapDown}, {2, TS::TapClick}}));
}

TEST_F(DispatchTest, TheFirstNavigationEndsThePass)
{
    TestWidget a(1, kLeft, &view), b(2, kLeft, &view);
    monitor.registerWidget(&a);
    monitor.registerWidget(&b);
    view.navigateOn = TS::TapClick;
    EXPECT_EQ(tapAt(50, 50).kind, NavigationRequest::Home);
    const std::vector<Event> taps = view.taps();
    EXPECT_EQ(taps.back(), (Event{1, TS::TapClick}));
    EXPECT_EQ(std::count(taps.begin(), taps.end(), Event{2, TS::TapDown}),
              std::count(taps.begin(), taps.end(), Event{1, TS::TapDown}))
        << "both see the touch down";
    EXPECT_EQ(std::count(taps.begin(), taps.end(), Event{2, TS::TapClick}), 0) << "the tap ends at the first";
}

TEST_F(DispatchTest, IdleEventsReachTheFirstEnabledWidgetOncePerTick)
{
    TestWidget disabled(1, kLeft, &view), first(2, kLeft, &view), second(3, kRight, &view);
    disabled.disable();
    for (Widget* w :
         {static_cast<Widget*>(&disabled), static_cast<Widget*>(&first), static_cast<Widget*>(&second)})
        monitor.registerWidget(w);
    dispatch(5);
    monitor.start(); // a second pass in the same tick
    EXPECT_EQ(view.events, std::vector<Event>(5, Event{2, TS::TapIdle}));
    EXPECT_TRUE(disabled.feedback.empty());
}

TEST_F(DispatchTest, ADisabledWidgetIgnoresTouches)
{
    TestWidget w(1, kLeft, &view);
    monitor.registerWidget(&w);
    w.disable();
    EXPECT_EQ(w.draws, 1);
    tapAt(50, 50);
    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(w.feedback.empty());
}

TEST_F(DispatchTest, TheEdgesOfARectangleAreHitExactly)
{
    TestWidget w(1, {10, 20, 30, 40}, &view);
    monitor.registerWidget(&w);
    tapAt(30, 30);
    tapAt(20, 40);
    EXPECT_TRUE(view.taps().empty()) << "right and bottom are exclusive";
    tapAt(10, 20);
    tapAt(29, 39);
    EXPECT_EQ(view.taps().size(), 4u);
}

class BacklightDispatchTest : public DispatchTest
{
protected:
    void SetUp() override
    {
        DispatchTest::SetUp();
        monitor.registerWidget(&button);
        Touchscreen::setBacklightTimeoutSeconds(10);
    }
    static bool lit() { return Sim::Gpio::level(GPIOB, 0); }
    TestWidget button{1, kLeft, &view};
};

TEST_F(BacklightDispatchTest, TimesOutAtTheFirstPassAfterTheTimeout)
{
    dispatch(10000);
    EXPECT_TRUE(lit());
    dispatch(2);
    EXPECT_FALSE(lit());
    EXPECT_FALSE(Touchscreen::isBacklightOn());
}

TEST_F(BacklightDispatchTest, TheTouchThatWakesTheBacklightReachesNoWidgetUpToItsRelease)
{
    for (double ms : {100.0, 600.0, 1500.0})
    {
        SCOPED_TRACE(ms);
        Touchscreen::setBacklightOff();
        view.events.clear();
        button.feedback.clear();
        tapAt(50, 50, ms);
        EXPECT_TRUE(lit());
        EXPECT_TRUE(view.taps().empty());
        EXPECT_TRUE(button.feedback.empty());
        // The next touch is an ordinary one.
        tapAt(50, 50, 100);
        EXPECT_EQ(view.taps(), (std::vector<Event>{{1, TS::TapDown}, {1, TS::TapClick}}));
    }
}

TEST_F(BacklightDispatchTest, OnlyATapRestartsTheTimeout)
{
    dispatch(8000);
    tapAt(50, 50, 1500); // a long press
    dispatch(600);
    EXPECT_FALSE(lit()) << "10 s after the last tap";
    Touchscreen::setBacklightOn();
    dispatch(8000);
    tapAt(50, 50, 100);
    dispatch(3000);
    EXPECT_TRUE(lit());
}

TEST_F(BacklightDispatchTest, DisablingTheTimeoutKeepsTheBacklightOn)
{
    dispatch(10500);
    ASSERT_FALSE(lit());
    Touchscreen::setBacklightTimeoutEnable(false);
    EXPECT_TRUE(lit());
    dispatch(20000);
    EXPECT_TRUE(lit());
}

TEST_F(DispatchTest, AnExpiredSleepTimerSleepsAndThenOpensTheScreensaver)
{
    TestWidget w(1, kLeft, &view);
    monitor.registerWidget(&w);
    SYSTEM::setSleepTimeMs(1000);
    SYSTEM::enableSleepTimer(true);
    EXPECT_FALSE(dispatch(1000).navigates());
    // Asleep from the next pass; a touch two seconds later wakes the system.
    Sim::schedule(Sim::nowNs() + 2'000'000'000, [] { Sim::Touch::startGesture(hold(50, 50, 100)); });
    const uint64_t before = Sim::nowNs();
    advanceMs(1);
    const NavigationRequest r = monitor.start();
    EXPECT_GE(Sim::nowNs() - before, 2'000'000'000u);
    EXPECT_EQ(r.kind, NavigationRequest::OpenLevel);
    EXPECT_EQ(r.screen, TouchMonitor::kScreensaverScreen);
    EXPECT_EQ(r.arg, 0);
    EXPECT_FALSE(SYSTEM::isSleeping());
    EXPECT_FALSE(monitor.start().navigates()) << "taken once";
}
} // namespace
