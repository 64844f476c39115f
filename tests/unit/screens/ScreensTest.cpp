#include "Application/InitGui.h"
#include "Application/ParseTable.h"
#include "BaseSystem/BusyTimer.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/GUI/RedrawHold.h"
#include "BaseSystem/GUI/ScreenMgr.h"
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/System.h"
#include "BaseSystem/Usb.h"
#include "GuiFixture.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "SimIli9341.h"
#include "SimTouch.h"

#include <cstdlib>
#include <random>
#include <string>

namespace
{
// Places on the panel.
constexpr unsigned kMenu[] = {27, 219};
constexpr unsigned kClose[] = {27, 219};
constexpr unsigned kIndicator[] = {303, 16};

using ScreensTest = GuiTest;

TEST_F(ScreensTest, StartsOnTheMainScreenAndTheIndicatorFollowsTheErrorQueue)
{
    EXPECT_EQ(shown(), ScreenId::main);
    Error::Signal({Error::UndefinedHeader, ""});
    passes(2);
    EXPECT_TRUE(ErrorButton::errorState());
    Error::clear();
    passes(2);
    EXPECT_FALSE(ErrorButton::errorState());
}

TEST_F(ScreensTest, APassThatOverranShowsTheBusyGearForASecondButNotOverAnError)
{
    BUSYTIMER::busystate = true; // as the timer's interrupt does when a pass takes too long
    passes(1);
    EXPECT_TRUE(ErrorButton::busyState());
    passes(500);
    EXPECT_TRUE(ErrorButton::busyState()) << "long enough to be seen";
    passes(600);
    EXPECT_FALSE(ErrorButton::busyState());

    Error::Signal({Error::UndefinedHeader, ""});
    BUSYTIMER::busystate = true;
    passes(1);
    EXPECT_FALSE(ErrorButton::busyState()) << "the error indicator stays";
}

TEST_F(ScreensTest, TheErrorListOpenedFromItselfStaysOneLevel)
{
    Error::Signal({Error::UndefinedHeader, ""});
    passes(2);
    tap(kIndicator);
    EXPECT_EQ(shown(), ScreenId::message);
    EXPECT_EQ(Error::Count(), 0);
    Error::Signal({Error::DataOutOfRange, ""});
    passes(2);
    tap(kIndicator); // the error list of the error list: shown again, not stacked
    EXPECT_EQ(shown(), ScreenId::message);
    EXPECT_EQ(depth(), 2u);
    EXPECT_NE(DbUtil::getStringParameter(GuiParamId::message, {0}).find("-222"), std::string::npos);
    tap(kClose);
    EXPECT_EQ(shown(), ScreenId::main);
}

TEST_F(ScreensTest, AScreenBelowTheScreensaverKeepsWhatItShowed)
{
    Error::Signal({Error::UndefinedHeader, ""});
    passes(2);
    tap(kIndicator);
    ASSERT_EQ(shown(), ScreenId::message);
    INITGUI::showScreensaverNext(); // as the sleep does
    passes(2);
    EXPECT_EQ(shown(), ScreenId::screensaver);
    tap(160, 120);
    EXPECT_EQ(shown(), ScreenId::message) << "the first tap returns to the screen shown before";
    tap(kClose);
    EXPECT_EQ(shown(), ScreenId::main);
}

// The rows of the readout and its unit (the indicator above may show the busy gear).
std::vector<uint16_t> readout()
{
    const std::vector<uint16_t> frame = Sim::Ili9341::frameMemory();
    return std::vector<uint16_t>(frame.begin() + 40 * 320, frame.begin() + 199 * 320);
}

// After a relay change the readout and its unit look exactly as on the main screen drawn afresh,
// whether the digits keep their cells (only the segments that change are sent) or not (a change
// of length, of the point, of the unit, the dashes of open terminals).
TEST_F(ScreensTest, TheReadoutAfterAChangeIsTheMainScreenDrawnAfresh)
{
    const auto setResistance = [this](double ohms)
    {
        DbUtil::setDoubleParameter(ParamDesc{ParamId::sourresistance, {kRequested}}, ohms, 0);
        passes(2);
    };
    setResistance(100);
    const uint64_t violations = Sim::Ili9341::status().violations;
    const struct
    {
        double ohms; // the terminals hold 0.02 ohm less (0.15 ohm at 0)
        bool open;
        bool fewSegments; // a digit or two change in the same cells
    } cases[] = {{101, false, false},  {108, false, true},     {99, false, false},
                 {1000, false, false}, {1234.5, false, false}, {1234.6, false, true},
                 {0, false, false},    {0, true, false},       {5, false, false}};
    for (const auto& c : cases)
    {
        const uint64_t before = Sim::Ili9341::status().bytes;
        DbUtil::setMnemonicParameterValue(ParamId::sourresistanceopenstate, c.open ? 1 : 0);
        setResistance(c.ohms);
        const uint64_t bytes = Sim::Ili9341::status().bytes - before;
        const std::vector<uint16_t> afterChange = readout();
        tap(kMenu);
        tap(kClose);
        EXPECT_TRUE(afterChange == readout()) << c.ohms << (c.open ? " open" : "");
        if (c.fewSegments)
        {
            EXPECT_LT(bytes, 5000u) << c.ohms << ": a few segments, not the field (over 60,000 bytes)";
        }
    }
    EXPECT_EQ(Sim::Ili9341::status().violations, violations);
}

// While a host sends command after command the readout waits (drawing it would make the next
// command wait), until the host pauses, but never much longer than a quarter of a second.
TEST_F(ScreensTest, TheReadoutFollowsAHostThatSendsCommandAfterCommandWhenItPausesOrWithinItsBound)
{
    const auto hostSends = [](std::string line)
    { Usb::handleReceiveCdc(line.data(), static_cast<int>(line.size())); };
    hostSends("SOUR:RES 100\n");
    passes(20);
    const std::vector<uint16_t> at100 = readout();

    // A change, then a command in every pass.
    hostSends("SOUR:RES 123\n");
    passes(1);
    int held = 0;
    for (; readout() == at100 && held < 1000; ++held)
    {
        hostSends("*CLS\n");
        passes(1);
    }
    EXPECT_GE(held, 100) << "ms of commands while the readout waited";
    EXPECT_LE(held, static_cast<int>(RedrawHold::kLongestMs));
    const std::vector<uint16_t> at123 = readout();
    tap(kMenu);
    tap(kClose);
    EXPECT_TRUE(at123 == readout()) << "the readout as the main screen drawn afresh shows it";

    // A change, then the host pauses.
    hostSends("SOUR:RES 145\n");
    passes(RedrawHold::kQuietMs);
    EXPECT_TRUE(readout() == at123) << "too soon";
    passes(2);
    EXPECT_FALSE(readout() == at123) << "shown once the host has paused";
}

TEST_F(ScreensTest, MenuChoiceOpensItsLevelAndClosingTheMenuKeepsTheChoice)
{
    DbUtil::setMnemonicParameterValue(GuiParamId::mainmenu, ScreenId::usb);
    tap(kMenu);
    EXPECT_EQ(shown(), ScreenId::mainMenu);
    tap(kClose);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(DbUtil::getMnemonicParameterValue(GuiParamId::mainmenu), ScreenId::usb);

    tap(kMenu);
    tap(130, 52 + 36 * 3); // About
    passes(5);
    EXPECT_EQ(shown(), ScreenId::about);
    EXPECT_EQ(depth(), 2u);
    tap(kIndicator); // home
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(depth(), 1u);
}

TEST_F(ScreensTest, TheMenuScrollsByALongDragOnItsSliderAndChoosesTheRowShown)
{
    tap(kMenu);
    ASSERT_EQ(shown(), ScreenId::mainMenu);
    // Held past the long-press time, the knob keeps following the finger to the bottom of the
    // track (y 169), before the finger is lifted.
    Sim::Touch::startGesture({{303, 60, 100'000'000}, {303, 120, 1'100'000'000}, {303, 178, 900'000'000}});
    passes(1700);
    EXPECT_EQ(Sim::Ili9341::pixel(303, 165), 0x0000) << "the knob at the bottom";
    passes(400);
    tap(130, 52 + 36 * 3); // the last row now shows the fifth entry
    EXPECT_EQ(DbUtil::getMnemonicParameterValue(GuiParamId::mainmenu), 6) << "Calibrate";
    passes(5);
    EXPECT_EQ(shown(), ScreenId::calibrate);
}

// Taps, long presses and drags anywhere, seeded, mixed with errors and remote changes: whatever
// they open, the GUI stays consistent (and AddressSanitizer sees every screen built and left).
// VELIR_RANDOM_TOUCHES sets a longer run.
TEST_F(ScreensTest, RandomTouchesNeverBreakTheGui)
{
    const char* count = std::getenv("VELIR_RANDOM_TOUCHES");
    const int gestures = count ? std::atoi(count) : 200;
    std::mt19937 rng(13);
    auto coordinate = [&rng](unsigned limit) { return static_cast<unsigned>(rng() % limit); };
    for (int i = 0; i < gestures; ++i)
    {
        const unsigned kind = rng() % 10;
        if (kind < 7)
            tap(coordinate(320), coordinate(240), 30 + rng() % 150);
        else if (kind < 8)
            tap(coordinate(320), coordinate(240), 600 + rng() % 800);
        else if (kind < 9)
        {
            std::vector<Sim::Touch::Step> path;
            for (unsigned k = 0; k < 2 + rng() % 5; ++k)
                path.push_back({coordinate(320), coordinate(240), 40'000'000});
            Sim::Touch::startGesture(path);
            passes(static_cast<int>(path.size()) * 40 + 60);
        }
        else
        {
            Error::Signal({Error::UndefinedHeader, ""});
            DbUtil::setDoubleParameter(ParamId::sourresistance, static_cast<double>(rng() % 100000) / 10);
        }
        ASSERT_NE(INITGUI::screenManager()->shownScreen(), nullptr);
        ASSERT_GE(depth(), 1u);
    }
}
} // namespace
