#include "DecadeFixture.h"

#include "Application/TLC59284.h"
#include "SimGpio.h"
#include "SimUart.h"

#include <fstream>
#include <functional>

using namespace HWSETTINGS;
namespace Board = Sim::RelayBoard;

namespace
{
std::string groups(const std::string& g0, const std::string& rest = "XXXXXX")
{
    std::string p = g0;
    for (int k = 1; k < DECADES; ++k)
        p += "," + rest;
    return p;
}
} // namespace

TEST(RelayPattern, DriverWordsFollowTheBoardWiring)
{
    const std::pair<const char*, uint16_t> cases[] = {
        {"11XXXX", 0x00A0}, {"01XXXX", 0x0060}, {"101XXX", 0x0094}, {"100001", 0x2698},
        {"000001", 0x2658}, {"X00000", 0x2518}, {"XXXXXX", 0x0000}, {"110000", 0x25A8},
    };
    for (const auto& [pattern, word] : cases)
        EXPECT_EQ(computeTLC59284Pattern(pattern), word) << pattern;
    // Driven from the unknown state, digit 0 leaves no relay to chance.
    EXPECT_EQ(computeTLC59284ChainPattern(differentialSwitchpattern("", patternOfStage(0))),
              TLC59284ChainPattern(8, 0x25A8));
}

TEST(RelayPattern, StagesPutTheLowestDigitOnGroupZero)
{
    EXPECT_EQ(patternOfStage(0), groups("11XXXX", "11XXXX"));
    EXPECT_EQ(patternOfStage(499), "000001,000001,1001XX,11XXXX,11XXXX,11XXXX,11XXXX,11XXXX");
    EXPECT_EQ(patternOfStage(123456789), "000001,100001,00001X,10001X,0001XX,1001XX,001XXX,101XXX")
        << "only the last eight digits count";
    for (int d = 0; d < 10; ++d)
    {
        // Relay 0 closed for even digits, relays 1 .. d/2 open, relay d/2 + 1 closed.
        const std::string p = DecadeSwitchpattern(d);
        EXPECT_EQ(p[0], d % 2 ? '0' : '1');
        for (int r = 1; r <= d / 2; ++r)
            EXPECT_EQ(p[r], '0');
        EXPECT_EQ(p[d / 2 + 1], '1');
    }
}

TEST(RelayPattern, DifferentialKeepsOnlyChangedOrUnknownCommands)
{
    EXPECT_EQ(differentialSwitchpattern("01XXXX", "101XXX"), "101XXX");
    EXPECT_EQ(differentialSwitchpattern("100001", "101XXX"), "XX1XXX");
    EXPECT_EQ(differentialSwitchpattern(groups("11XXXX"), groups("11XXXX")), groups("XXXXXX"));
    EXPECT_EQ(differentialSwitchpattern("", "1001XX"), "100100");
}

TEST_F(DecadeTest, FirstSwitchingDrivesAllFortyEightCoilsGroupByGroupFromTheTop)
{
    setResistanceStage(0);
    EXPECT_NE(takeTrace().find("Relays to switch: 48"), std::string::npos);
    const auto& latches = Board::latchLog();
    ASSERT_EQ(latches.size(), 9u);
    for (int i = 0; i < 8; ++i)
    {
        const int group = 7 - i;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(latches[i].words[k], k == group ? 0x25A8 : 0) << "latch " << i << " word " << k;
    }
    EXPECT_EQ(latches[8].words, (std::array<uint16_t, 8>{}));
    EXPECT_EQ(Board::relayText(), "110000,110000,110000,110000,110000,110000,110000,110000");
    EXPECT_EQ(Board::stats().coilPulses, 48u);
    EXPECT_TRUE(Board::violations().empty());
    EXPECT_FALSE(Board::supplyOn());
    EXPECT_TRUE(std::isnan(getResistanceAct()));
}

TEST_F(DecadeTest, ModesSwitchDigitOneToTwoInTheirOwnOrder)
{
    struct Case
    {
        tSwitchingMode mode;
        std::vector<std::vector<std::string>> steps; // coils of each latch, in latch order
    };
    const Case cases[] = {
        {SwitchingNormal, {{"0.0+", "0.1-", "0.2+"}}},
        {SwitchingMake, {{"0.0+", "0.2+"}, {"0.1-"}}},
        // The 0.1 ohm group first opens its taps (relay 0 untouched), then closes the path.
        {SwitchingBreak, {{"0.1-", "0.2-", "0.3-", "0.4-", "0.5-"}, {"0.0+", "0.2+"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.mode));
        HWSETTINGS::reset();
        setSwitchingMode(SwitchingNormal);
        setResistanceStage(1);
        setSwitchingMode(c.mode);
        Board::clearLogs();
        const uint64_t t0 = Sim::nowNs();
        setResistanceStage(2);

        std::vector<std::vector<std::string>> steps;
        uint64_t lastStart = 0;
        for (const auto& p : Board::coilLog())
        {
            if (steps.empty() || p.startNs != lastStart)
                steps.emplace_back();
            lastStart = p.startNs;
            steps.back().push_back(std::to_string(p.group) + "." + std::to_string(p.relay) +
                                   (p.closing ? "+" : "-"));
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(Board::relayText().substr(0, 7), "101000,");
        EXPECT_TRUE(Board::violations().empty());
        const auto h = Board::history(t0);
        EXPECT_EQ(everOpen(h), c.mode == SwitchingBreak);
        EXPECT_FALSE(std::isinf(h.back().ohms));
    }
}

TEST_F(DecadeTest, EqualPatternsPulseNothingButStillLatchTwice)
{
    setResistanceStage(5);
    Board::clearLogs();
    takeTrace();
    setResistanceStage(5);
    EXPECT_NE(takeTrace().find("Relays to switch: 0"), std::string::npos);
    ASSERT_EQ(Board::latchLog().size(), 2u);
    for (const auto& l : Board::latchLog())
        EXPECT_EQ(l.words, (std::array<uint16_t, 8>{}));
    EXPECT_TRUE(Board::coilLog().empty());
}

TEST_F(DecadeTest, DecadeSwitchMovesOneGroupAndForgetsTheOthers)
{
    setResistanceStage(0); // group 3 at "110000"
    Board::clearLogs();
    decadeswitch(3, "X0X1XX"); // relay 1 opens, relay 3 closes
    EXPECT_EQ(pulses(), (std::vector<std::string>{"3.1-", "3.3+"}));
    EXPECT_EQ(m_switchpattern, std::string(21, 'X') + "X0X1XX" + std::string(28, 'X'));
    EXPECT_TRUE(std::isnan(getResistanceAct()));

    // Refused without moving anything or stopping.
    Board::clearLogs();
    for (const auto& [group, bad] : std::vector<std::pair<long, std::string>>{
             {8, "X0X1XX"}, {-1, "X0X1XX"}, {3, "X0X1X"}, {3, "X0X1XXX"}, {3, "X0a1XX"}})
        decadeswitch(group, bad);
    EXPECT_TRUE(Board::coilLog().empty());
    EXPECT_EQ(patternOfStage(-5), patternOfStage(0));

    Board::clearLogs();
    setResistanceStage(0);
    // Every commanded relay is driven again, known or not; only group 3's relay 1 moves.
    EXPECT_EQ(Board::stats().coilPulses, 16u);
    EXPECT_EQ(Board::stats().redundantPulses, 15u);
}

TEST_F(DecadeTest, CoilSupplyIsOnOnceForANestedOperationAndOnlyWhileItRuns)
{
    std::vector<std::pair<uint64_t, bool>> edges;
    const int id = Sim::Gpio::addListener(
        [&](GpioPort port, unsigned pin, bool high)
        {
            if (port == GPIOC && pin == 10)
                edges.emplace_back(Sim::nowNs(), high);
        });
    {
        VccSetter outer;
        setResistance(100.0, false);
        closeLongLoop();
        EXPECT_EQ(getVccState(), 1);
    }
    Sim::Gpio::removeListener(id);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_TRUE(edges[0].second);
    EXPECT_FALSE(edges[1].second);
    EXPECT_EQ(getVccState(), 0);
    EXPECT_TRUE(Board::violations().empty());
}

TEST_F(DecadeTest, BoardRefusesPulsesThatBreakTheCoilRules)
{
    setResistanceStage(0);
    Board::clearLogs();
    // Without the supply guard nothing moves.
    sendChainPattern(computeTLC59284ChainPattern(groups("01XXXX")));
    EXPECT_EQ(Board::relayText().substr(0, 6), "110000");
    ASSERT_FALSE(Board::violations().empty());
    EXPECT_NE(Board::violations()[0].what.find("without supply"), std::string::npos);

    Board::clearLogs();
    {
        VccSetter vcc;
        sendChainPattern({0x00C0, 0, 0, 0, 0, 0, 0, 0}); // both coils of relay 0
    }
    EXPECT_EQ(Board::relayText().substr(0, 6), "110000");
    ASSERT_EQ(Board::violations().size(), 1u);
    EXPECT_NE(Board::violations()[0].what.find("both coils"), std::string::npos);

    Board::clearLogs();
    {
        VccSetter vcc;
        // Ten coils in one latch overload the supply.
        for (int k = 7; k >= 0; --k)
            m_tlc->transmitpattern(k == 0 ? 0x25A8 : k == 1 ? 0x00A0 : k == 2 ? 0x0060 : 0);
        m_tlc->latchData();
        for (int k = 0; k < 8; ++k)
            m_tlc->transmitpattern(0);
        m_tlc->latchData();
    }
    ASSERT_EQ(Board::violations().size(), 1u);
    EXPECT_NE(Board::violations()[0].what.find("10 coils"), std::string::npos);
    EXPECT_EQ(Board::relayText().substr(0, 20), "110000,110000,110000");
}

TEST_F(DecadeTest, BypassRelayChoosesTheLoop)
{
    setResistanceStage(0);
    setBypassRelay(true);
    EXPECT_TRUE(Board::shortLoop());
    EXPECT_TRUE(getBypassRelay());
    EXPECT_TRUE(std::isnan(getResistanceAct()));
    closeLongLoop();
    EXPECT_FALSE(Board::shortLoop());
    EXPECT_NEAR(Board::resistance(), 0.582, 1e-9) << "the bare long loop";
    openLoop();
    EXPECT_TRUE(std::isinf(Board::resistance()));
    EXPECT_EQ(Board::relayText().substr(0, 6), "100000");
    EXPECT_TRUE(Board::violations().empty());
}

TEST_F(DecadeTest, RelaysKeepTheirStateInTheStateFolderOverARestart)
{
    {
        std::ofstream(stateDir() / "relays.txt")
            << "short 010000 110000 110000 110000 110000 110000 110000 100001\n";
    }
    restartBoard(true); // a firmware process starting on a board that was used before
    EXPECT_TRUE(Board::shortLoop());
    EXPECT_EQ(Board::relayText(), "010000,110000,110000,110000,110000,110000,110000,100001");

    HWSETTINGS::initialize();
    setResistance(1234.5, false);
    std::ifstream in(stateDir() / "relays.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "long 000001 001000 001000 101000 010000 110000 110000 110000");
}

TEST_F(DecadeTest, MalformedPatternsStopWithTheAssertion)
{
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { DecadeSwitchpattern(10); }, "value >= 0 && value <10"},
        {[] { computeTLC59284ChainPattern("11XXXX"); }, "fullstringpattern.size\\(\\) == "},
        {[] { computeTLC59284Pattern("11XXX"); }, "stringpattern.size\\(\\) == 6"},
        {[] {
             sendChainPattern({0, 0});
         },
         "fullpattern.size\\(\\) == DECADES"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_EXIT(
            {
                Sim::schedule(Sim::nowNs() + 1'000'000ull,
                              [] { Sim::reset(Sim::ResetCause::IndependentWatchdog); });
                call();
            },
            ::testing::ExitedWithCode(Sim::kResetExitStatus), message);
}
