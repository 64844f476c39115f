#include "BaseSystem/GUI/FT6336.h"
#include "SimI2c.h"
#include "TouchFixture.h"

#include <algorithm>
#include <string>

namespace
{
using TS = Touchscreen;

struct PressCase
{
    double ms;
    std::vector<int> states;
};

class TapSequenceTest : public TouchTest, public ::testing::WithParamInterface<PressCase>
{
};

TEST_P(TapSequenceTest, PressDurationGivesTheTapStatesOfTheStateMachine)
{
    const PressCase& c = GetParam();
    Sim::Touch::startGesture(hold(160, 107, c.ms));
    std::vector<int> raw;
    for (double t = 0; t < c.ms + 100; t += 1)
        raw.push_back(pass());
    std::vector<int> runs;
    for (int s : raw)
        if (runs.empty() || runs.back() != s)
            runs.push_back(s);
    EXPECT_EQ(runs, c.states);
    // The release states last exactly one pass.
    EXPECT_LE(std::count(raw.begin(), raw.end(), int(TS::TapClick)), 1);
    EXPECT_LE(std::count(raw.begin(), raw.end(), int(TS::TapLongUp)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, TapSequenceTest,
    ::testing::Values(
        PressCase{150, {TS::TapNone, TS::TapDown, TS::TapClick, TS::TapNone}},
        PressCase{600, {TS::TapNone, TS::TapDown, TS::TapHold, TS::TapClick, TS::TapNone}},
        PressCase{1500, {TS::TapNone, TS::TapDown, TS::TapHold, TS::TapLong, TS::TapLongUp, TS::TapNone}}));

TEST_F(TouchTest, ATapArrivesWhereItWasMadeAcrossTheWholeScreen)
{
    struct Point
    {
        unsigned x, y;
    };
    for (Point p : {Point{160, 107}, Point{0, 0}, Point{319, 0}, Point{0, 239}, Point{319, 239}})
    {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        EXPECT_EQ(tap(p.x, p.y, 50), (std::vector<int>{TS::TapNone, TS::TapDown, TS::TapClick, TS::TapNone}));
        EXPECT_EQ(m_x, p.x);
        EXPECT_EQ(m_y, p.y);
    }
}

TEST_F(TouchTest, ADragReportsTheFingerWhereItIsNow)
{
    Sim::Touch::startGesture({{10, 20, 300'000'000}, {200, 150, 300'000'000}});
    passes(250);
    EXPECT_EQ(m_x, 10u);
    EXPECT_EQ(m_y, 20u);
    passes(300);
    EXPECT_EQ(m_x, 200u);
    EXPECT_EQ(m_y, 150u);
}

TEST_F(TouchTest, TapsAreTracedWithTheirPosition)
{
    tap(160, 107, 600);
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("Touch down at (160, 107)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Touch held at (160, 107)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Tap at (160, 107)"), std::string::npos) << trace;
}

class ControllerFaultTest : public TouchTest
{
protected:
    void TearDown() override
    {
        Sim::Touch::attachToBus();
        TouchTest::TearDown();
    }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(ControllerFaultTest, AControllerThatDoesNotAnswerLeavesThePanelSilent)
{
    Sim::I2c::detach(Peripheral::I2C1, Sim::Touch::kAddress8);
    EXPECT_FALSE(tp_init());
    EXPECT_FALSE(FT6336::isInitialized());
    EXPECT_EQ(count(takeTrace(), "Cannot initialize FT6336 touch IC"), 2);
    EXPECT_EQ(tap(100, 50, 150), std::vector<int>{TS::TapNone});
}

TEST_F(ControllerFaultTest, AFailedReadEndsTheTouchWhereItWas)
{
    Sim::Touch::startGesture(hold(100, 50, 2000));
    EXPECT_EQ(passes(300), (std::vector<int>{TS::TapNone, TS::TapDown, TS::TapHold}));
    Sim::I2c::detach(Peripheral::I2C1, Sim::Touch::kAddress8);
    EXPECT_EQ(passes(20), (std::vector<int>{TS::TapHold, TS::TapClick, TS::TapNone}));
    EXPECT_EQ(m_x, 100u);
    EXPECT_EQ(m_y, 50u);
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("Error reading FT6336 register 0x2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Tap at (100, 50)"), std::string::npos) << trace;
}

TEST(TouchRotation, RawPanelPointsMapOntoTheScreen)
{
    struct Case
    {
        uint32_t rotation;
        unsigned rawX, rawY;
        unsigned long x, y;
    };
    const Case cases[] = {
        {3, 100, 50, 269, 100},                          // the board's rotation
        {3, 0, 0, 319, 0},                               // raw Y 0 is the last column, not one beyond it
        {3, 239, 319, 0, 239},  {3, 4095, 4095, 0, 239}, // a point off the panel is taken at its edge
        {1, 100, 50, 50, 100},  {2, 0, 0, 239, 319},     {0, 100, 50, 100, 50},
    };
    for (const Case& c : cases)
    {
        unsigned long x = 0, y = 0;
        FT6336::mapToScreen(c.rotation, c.rawX, c.rawY, x, y);
        EXPECT_EQ(x, c.x) << "rotation " << c.rotation << " raw " << c.rawX << ", " << c.rawY;
        EXPECT_EQ(y, c.y) << "rotation " << c.rotation << " raw " << c.rawX << ", " << c.rawY;
    }
}
} // namespace
