#include "BaseSystem/GUI/ScreenMgr.h"
#include "FirmwareTest.h"

#include <string>
#include <vector>

namespace
{
// A screen that writes what the manager does with it into a shared log.
class LoggingScreen : public Screen
{
public:
    LoggingScreen(Screenset* level, tScreenId id, std::vector<std::string>& log)
        : Screen(level, id), m_log(log)
    {
    }
    void setup(tCallArg arg, const ScreenCallArgs&) override { note("setup " + std::to_string(arg)); }
    void teardown() override { note("teardown"); }
    void show() override { note("show"); }
    void create() override
    {
        if (!m_created)
            note("create");
        m_created = true;
    }
    void destroy() override
    {
        if (m_created)
            note("destroy");
        m_created = false;
    }
    bool created() const { return m_created; }

private:
    void note(const std::string& what) { m_log.push_back(std::to_string(m_id) + " " + what); }
    std::vector<std::string>& m_log;
    bool m_created = false;
};

NavigationRequest request(uint8_t kind, tScreenId screen = 0, tCallArg arg = 0)
{
    NavigationRequest r;
    r.kind = kind;
    r.screen = screen;
    r.arg = arg;
    return r;
}

// A main level of two screens (21, 22), a menu (20), a message level (19) and a settings level
// of two screens (23, 24), opened on the main level as at start-up.
class ScreenMgrTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        for (LoggingScreen* s : {&main, &main2, &menu, &message, &system, &system2})
            mgr.addScreen(s);
        mgr.open(&levelMain, 0, {});
        log.clear();
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    std::vector<std::string> log;
    Screenset levelMain, levelMenu, levelMessage, levelSystem;
    LoggingScreen main{&levelMain, 21, log}, main2{&levelMain, 22, log}, menu{&levelMenu, 20, log},
        message{&levelMessage, 19, log}, system{&levelSystem, 23, log}, system2{&levelSystem, 24, log};
    ScreenMgr mgr;
};

using Log = std::vector<std::string>;

TEST_F(ScreenMgrTest, CallAndReturnLikeSubroutines)
{
    EXPECT_EQ(mgr.shownScreenId(), 21);
    mgr.navigate(request(NavigationRequest::OpenLevel, 20, 51));
    EXPECT_EQ(take(), (Log{"21 teardown", "20 create", "20 setup 51", "20 show"}));
    EXPECT_EQ(mgr.depth(), 2u);

    mgr.navigate(request(NavigationRequest::Return, 0, CallArg::confirmed(51)));
    EXPECT_EQ(take(), (Log{"20 teardown", "20 destroy", "21 setup " + std::to_string(CallArg::confirmed(51)),
                           "21 show"}));
    EXPECT_EQ(mgr.depth(), 1u);
    EXPECT_TRUE(main.created()) << "the caller stays created while its level is open";
}

TEST_F(ScreenMgrTest, PagesWithinALevelAndStopsAtItsEnds)
{
    mgr.navigate(request(NavigationRequest::NextScreen));
    EXPECT_EQ(mgr.shownScreenId(), 22);
    mgr.navigate(request(NavigationRequest::NextScreen));
    EXPECT_EQ(mgr.shownScreenId(), 22) << "no screen after the last";
    mgr.navigate(request(NavigationRequest::PreviousScreen, 0, kResultCancelled));
    mgr.navigate(request(NavigationRequest::PreviousScreen, 0, kResultCancelled));
    EXPECT_EQ(mgr.shownScreenId(), 21);
}

TEST_F(ScreenMgrTest, HomeFromAnyDepthLeavesEveryLevelAboveMain)
{
    mgr.navigate(request(NavigationRequest::NextScreen));
    mgr.navigate(request(NavigationRequest::OpenLevel, 23, 0));
    mgr.navigate(request(NavigationRequest::NextScreen));
    mgr.navigate(request(NavigationRequest::OpenLevel, 19, 123));
    EXPECT_EQ(mgr.depth(), 3u);
    take();

    mgr.navigate(request(NavigationRequest::Home));
    EXPECT_EQ(mgr.depth(), 1u);
    EXPECT_EQ(mgr.shownScreenId(), 21) << "the main level starts again at its first screen";
    EXPECT_FALSE(message.created());
    EXPECT_FALSE(system2.created()) << "the screens of the levels left go";
    EXPECT_EQ(levelMain.position, 0u);
}

TEST_F(ScreenMgrTest, ALevelAlreadyOpenIsNotStackedTwice)
{
    // The error list opened from the error list: the shown screen is set up again, not destroyed.
    mgr.navigate(request(NavigationRequest::OpenLevel, 19, 123));
    take();
    mgr.navigate(request(NavigationRequest::OpenLevel, 19, 123));
    EXPECT_EQ(take(), (Log{"19 teardown", "19 setup 123", "19 show"}));
    EXPECT_EQ(mgr.depth(), 2u);

    // A level further down: the levels above it are left.
    mgr.navigate(request(NavigationRequest::OpenLevel, 21, 0));
    EXPECT_EQ(mgr.depth(), 1u);
    EXPECT_FALSE(message.created());
    mgr.navigate(request(NavigationRequest::Return, 0, kResultCancelled));
    EXPECT_EQ(mgr.shownScreenId(), 21) << "a return with one level reopens its first screen";
}

TEST_F(ScreenMgrTest, ACallOfAnUnknownScreenComesBackCancelled)
{
    mgr.navigate(request(NavigationRequest::OpenLevel, 77, 1));
    EXPECT_EQ(take(), (Log{"21 teardown", "21 setup " + std::to_string(kResultCancelled), "21 show"}));
    EXPECT_EQ(mgr.depth(), 1u);
}

TEST(CallArg, ResultCodesAreNegativeAndNeverAFreshCall)
{
    static_assert(sizeof(tCallArg) == 4, "32 bits on every platform");
    EXPECT_LT(CallArg::confirmed(51), 0);
    EXPECT_EQ(static_cast<uint32_t>(CallArg::confirmed(51)), 0x80000033u);
    EXPECT_TRUE(CallArg::isFreshCall(51));
    EXPECT_FALSE(CallArg::isFreshCall(CallArg::confirmed(51)));
    EXPECT_FALSE(CallArg::isFreshCall(kResultCancelled));
    EXPECT_FALSE(CallArg::isFreshCall(0));
}
} // namespace
