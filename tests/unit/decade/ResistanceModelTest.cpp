#include "Application/Adjustment.h"
#include "DecadeFixture.h"

using namespace HWSETTINGS;
namespace Board = Sim::RelayBoard;

namespace
{
std::string withRest(const std::string& g0, const std::string& rest)
{
    std::string p = g0;
    for (int k = 1; k < DECADES; ++k)
        p += "," + rest;
    return p;
}

double tolerance(double ohms)
{
    return 1e-3 + 10e-6 * std::fabs(ohms);
}
} // namespace

TEST_F(DecadeTest, ComputedResistanceWithDefaultAdjustment)
{
    struct Case
    {
        double x;
        double ohms;
        bool shortLoop;
        std::string pattern;
    };
    const Case cases[] = {
        {0.0, 0.14775, true, withRest("11XXXX", "XXXXXX")},
        {1.0, 0.94775, true, withRest("100001", "XXXXXX")},
        {1.039, 0.94775, true, withRest("100001", "XXXXXX")}, // just below the computed threshold
        {1.04, 0.982, false, withRest("1001XX", "11XXXX")},
        {100.0, 99.982, false, "1001XX,000001,000001,11XXXX,11XXXX,11XXXX,11XXXX,11XXXX"},
        {1234.5, 1234.482, false, "000001,001XXX,001XXX,101XXX,01XXXX,11XXXX,11XXXX,11XXXX"},
        {99999.9, 100000.482, false, "000001,000001,000001,000001,000001,000001,11XXXX,11XXXX"},
        {10000000.0, 9999999.582, false, withRest("11XXXX", "000001")},
        {-5.0, 0.14775, true, withRest("11XXXX", "XXXXXX")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        std::string pattern = "stale";
        bool shortLoop = !c.shortLoop;
        EXPECT_NEAR(totalresistance(c.x, pattern, shortLoop), c.ohms, 1e-9);
        EXPECT_EQ(shortLoop, c.shortLoop);
        EXPECT_EQ(pattern, c.pattern);
        EXPECT_DOUBLE_EQ(m_DecadeTraceResistance, 0.02275);
    }
}

TEST_F(DecadeTest, MeasuredStagesWinWithinOneOhm)
{
    for (long i = 0; i < ADJUSTMENT::ShortLoopStages; ++i)
        ADJUSTMENT::setShortLoopStageResistance(i, 0.15 + 0.1 * i);
    for (long i = 0; i < ADJUSTMENT::LongLoopStages; ++i)
        ADJUSTMENT::setLongLoopStageResistance(i, 0.58 + 0.1 * i);
    ASSERT_TRUE(getStageCalibrationAvailable());

    struct Case
    {
        double x;
        long stage;
        bool shortLoop;
    };
    const Case cases[] = {
        {0.0, 0, true},  {0.46, 3, true},    {1.04, 9, true},
        {1.2, 6, false}, {20.0, 194, false}, {50.0, 494, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        std::string pattern;
        bool shortLoop = false;
        const double expected = c.shortLoop ? static_cast<double>(static_cast<float>(0.15 + 0.1 * c.stage))
                                            : static_cast<double>(static_cast<float>(0.58 + 0.1 * c.stage));
        EXPECT_EQ(totalresistance(c.x, pattern, shortLoop), expected);
        EXPECT_EQ(shortLoop, c.shortLoop);
        EXPECT_EQ(pattern, patternOfStage(c.stage));
    }

    // Equal distance: the lower stage wins.
    for (long i = 0; i < ADJUSTMENT::LongLoopStages - 1; ++i)
        ADJUSTMENT::setLongLoopStageResistance(i, -1.0);
    ADJUSTMENT::setLongLoopStageResistance(100, 30.0);
    ADJUSTMENT::setLongLoopStageResistance(101, 31.0);
    std::string pattern;
    bool shortLoop = true;
    EXPECT_EQ(totalresistance(30.5, pattern, shortLoop), 30.0);
    EXPECT_FALSE(shortLoop);

    // Above the last long-loop stage, or with the tables switched off, the model computes.
    EXPECT_NEAR(totalresistance(60.0, pattern, shortLoop), 59.982, 1e-9);
    setEnableStageCalibration(false);
    EXPECT_NEAR(totalresistance(20.0, pattern, shortLoop), 19.982, 1e-9);
}

TEST_F(DecadeTest, ShortLoopStageSearchWithoutAHitFallsBackToTheModel)
{
    ADJUSTMENT::setShortLoopStageResistance(9, 5.0); // far from anything asked below
    ADJUSTMENT::setLongLoopStageResistance(499, 50.0);
    std::string pattern;
    bool shortLoop = true;
    EXPECT_NEAR(totalresistance(3.0, pattern, shortLoop), 2.982, 1e-9);
    EXPECT_FALSE(shortLoop) << "the long-loop branch reports the long loop";
    EXPECT_NEAR(totalresistance(0.0, pattern, shortLoop), 0.14775, 1e-9);
    EXPECT_TRUE(shortLoop);
}

// From a known relay state (after *RST) the board's true resistance is what the firmware
// computes. Short-loop settings on an odd digit are the exception: see the next test.
TEST_F(DecadeTest, TrueResistanceMatchesTheComputedOneAcrossTheRange)
{
    const double requests[] = {0.0,   0.15,   1.0,      1.039,   1.04,     1.5,       2.0,       9.9, 100.0,
                               555.5, 1234.5, 70000.07, 99999.9, 123456.7, 5000000.0, 9999999.9, 1e7};
    for (const tSwitchingMode mode : {SwitchingNormal, SwitchingMake, SwitchingBreak})
        for (const double x : requests)
        {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " x " << x);
            HWSETTINGS::reset();
            setSwitchingMode(mode);
            setResistance(x, false);
            const double computed = getResistanceAct();
            EXPECT_NEAR(Board::resistance(), computed, tolerance(computed));
            EXPECT_EQ(Board::shortLoop(), x < 1.039 + 1e-9);
        }
    EXPECT_TRUE(Board::violations().empty());
}

TEST_F(DecadeTest, OddShortLoopDigitsReadOneContactMoreThanComputed)
{
    // The model counts two contacts for odd digits of the short loop and three for even ones;
    // on the board both have relay 0's section, the tap and the bypass contact in the path.
    for (const double x : {0.3, 0.5, 0.7, 0.9})
    {
        SCOPED_TRACE(x);
        HWSETTINGS::reset();
        setResistance(x, false);
        EXPECT_NEAR(Board::resistance() - getResistanceAct(), ADJUSTMENT::getRelayResistance(), 1e-9);
    }
}

TEST_F(DecadeTest, MakeModeNeverOpensAndBreakModeOpensOnlyDuringTheChange)
{
    const std::pair<double, double> changes[] = {
        {0.0, 1.0}, {1.0, 1.04}, {9.9, 10.0}, {1234.5, 99.9}, {5e6, 0.2}};
    // Also with relays that do not all operate at the same instant.
    for (const uint64_t spreadNs : {uint64_t(0), uint64_t(1'500'000)})
    {
        Board::reset({.operateSpreadNs = spreadNs});
        HWSETTINGS::reset();
        for (const auto& [from, to] : changes)
            for (const tSwitchingMode mode : {SwitchingMake, SwitchingBreak})
            {
                SCOPED_TRACE(testing::Message()
                             << from << " -> " << to << " mode " << int(mode) << " spread " << spreadNs);
                setSwitchingMode(mode);
                setResistance(from, false);
                const uint64_t t0 = Sim::nowNs();
                setResistance(to, false);
                const auto h = Board::history(t0);
                ASSERT_GE(h.size(), 2u);
                EXPECT_EQ(everOpen(h), mode == SwitchingBreak);
                EXPECT_FALSE(std::isinf(h.back().ohms));
                EXPECT_NEAR(h.back().ohms, getResistanceAct(), 5e-3 + 10e-6 * getResistanceAct());
            }
        EXPECT_TRUE(Board::violations().empty());
    }
}

TEST_F(DecadeTest, NormalModeCanOpenTheTerminalsWhileRelaysMoveAtDifferentInstants)
{
    Board::reset({.seed = 3, .operateSpreadNs = 1'500'000});
    HWSETTINGS::reset();
    bool opened = false;
    for (const double x : {1.04, 2.04, 1.04, 3.04, 1.04, 4.04, 1.04, 9.04})
    {
        const uint64_t t0 = Sim::nowNs();
        setResistance(x, false);
        opened |= everOpen(Board::history(t0));
    }
    EXPECT_TRUE(opened) << "a tap that opens before the next one closes interrupts the current";
}

TEST_F(DecadeTest, ComputeOnlyMovesNothingAndTheBypassIsPulsedOnEveryCall)
{
    setResistance(100.0, false);
    Board::clearLogs();
    setResistance(5.0, true);
    EXPECT_NEAR(getResistanceAct(), 4.982, 1e-9);
    EXPECT_TRUE(Board::coilLog().empty());
    EXPECT_FALSE(Board::supplyOn());

    setResistance(100.0, false);
    ASSERT_EQ(pulses(), std::vector<std::string>{"B.0-"});
    EXPECT_FALSE(Board::coilLog()[0].moved);
    EXPECT_GE(Board::coilLog()[0].endNs - Board::coilLog()[0].startNs, 50'000'000u);
}

TEST(RelayBoardParts, DeviationsFollowTheSeedAndStayWithinTheTolerance)
{
    Board::reset({.seed = 7, .tolerance = 0.01});
    const auto a = Board::components();
    Board::reset({.seed = 7, .tolerance = 0.01});
    const auto b = Board::components();
    Board::reset({.seed = 8, .tolerance = 0.01});
    const auto c = Board::components();
    const auto nominal = Board::nominalComponents();
    EXPECT_EQ(a.decades[3].ladder, b.decades[3].ladder);
    EXPECT_NE(a.decades[3].ladder, c.decades[3].ladder);
    for (int k = 0; k < Board::kGroups; ++k)
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(a.decades[k].ladder[i], nominal.decades[k].ladder[i],
                        0.01 * nominal.decades[k].ladder[i]);
            EXPECT_NE(a.decades[k].ladder[i], nominal.decades[k].ladder[i]);
        }
    Board::reset();
}

TEST(RelayBoardParts, AWiringToleranceMovesTheCopperAndTheContactsAsAWhole)
{
    Board::reset({.seed = 7, .tolerance = 0.02});
    const auto parts = Board::components();
    Board::reset({.seed = 7, .tolerance = 0.02, .wiringTolerance = 0.5});
    const auto built = Board::components();
    Board::reset();

    // The resistors keep the deviations of the seed; the copper (wiring and leads) and the
    // contacts each take one factor within +-50 %, on top of their own deviation.
    const double copper = built.leadCommon / parts.leadCommon;
    const double contacts = built.bypassContactLong / parts.bypassContactLong;
    EXPECT_NEAR(copper, 1.0, 0.5);
    EXPECT_NEAR(contacts, 1.0, 0.5);
    EXPECT_GT(std::fabs(copper - contacts), 1e-3) << "two kinds, two factors";
    for (int k = 0; k < Board::kGroups; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(built.decades[k].ladder, parts.decades[k].ladder);
        EXPECT_EQ(built.decades[k].r1, parts.decades[k].r1);
        EXPECT_EQ(built.decades[k].r0, parts.decades[k].r0);
        EXPECT_DOUBLE_EQ(built.decades[k].wiring, parts.decades[k].wiring * copper);
        for (int r = 0; r < Board::kRelays; ++r)
            EXPECT_DOUBLE_EQ(built.decades[k].contact[r], parts.decades[k].contact[r] * contacts);
    }
    EXPECT_DOUBLE_EQ(built.leadLong, parts.leadLong * copper);
    EXPECT_DOUBLE_EQ(built.leadShort, parts.leadShort * copper);
    EXPECT_DOUBLE_EQ(built.bypassContactShort, parts.bypassContactShort * contacts);
}
