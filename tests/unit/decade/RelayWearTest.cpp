#include "DecadeFixture.h"

#include "Application/TLC59284.h"
#include "SimRelayApi.h"

using namespace HWSETTINGS;
namespace Board = Sim::RelayBoard;

TEST_F(DecadeTest, PulseCountsCountCoilsDrivenWithTheSupplyAndOutliveClearedLogs)
{
    setResistanceStage(0);
    const Board::PulseCounts first = Board::pulseCounts();
    for (int i = 0; i < Board::kGroups * Board::kRelays; ++i)
        EXPECT_EQ(first[static_cast<size_t>(i)], 1u) << "relay " << i;

    // A coil driven without the supply carries no current: it wears nothing.
    Board::clearLogs();
    sendChainPattern(computeTLC59284ChainPattern("01XXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX"));
    ASSERT_FALSE(Board::violations().empty());
    EXPECT_EQ(Board::pulseCounts(), first);

    {
        VccSetter vcc;
        sendChainPattern(
            computeTLC59284ChainPattern("01XXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX,XXXXXX"));
    }
    const Board::PulseCounts second = Board::pulseCounts();
    EXPECT_EQ(second[0], 2u);
    EXPECT_EQ(second[1], 2u) << "a pulse to a relay already closed counts too";
    EXPECT_EQ(second[2], 1u);
}

namespace
{
Board::CoilPulse pulse(double startMs, double endMs, bool moved = true, bool valid = true)
{
    Board::CoilPulse p;
    p.startNs = static_cast<uint64_t>(startMs * 1e6);
    p.endNs = static_cast<uint64_t>(endMs * 1e6);
    p.moved = moved;
    p.valid = valid;
    return p;
}
} // namespace

TEST(RelayOperations, PulsesCloseInTimeAreOneOperation)
{
    struct Case
    {
        const char* what;
        std::vector<Board::CoilPulse> log;
        std::vector<std::pair<double, double>> operations; // start and end in ms (end 0: running)
    };
    const Case cases[] = {
        {"nothing switched", {}, {}},
        {"group after group, then the bypass",
         {pulse(100, 110), pulse(100, 110, false), pulse(110, 120), pulse(130, 180)},
         {{100, 180}}},
        {"a pause longer than the gap starts a new one",
         {pulse(100, 110), pulse(141, 150), pulse(150, 160)},
         {{100, 110}, {141, 160}}},
        {"exactly the gap still belongs", {pulse(100, 110), pulse(140, 150)}, {{100, 150}}},
        {"a coil still energised keeps it open",
         {pulse(100, 110), pulse(105, 0), pulse(500, 510)},
         {{100, 0}}},
    };
    for (const Case& c : cases)
    {
        const std::vector<Sim::RelayApi::Operation> ops = Sim::RelayApi::operations(c.log);
        ASSERT_EQ(ops.size(), c.operations.size()) << c.what;
        for (size_t i = 0; i < ops.size(); ++i)
        {
            EXPECT_EQ(ops[i].startNs, static_cast<uint64_t>(c.operations[i].first * 1e6)) << c.what;
            EXPECT_EQ(ops[i].endNs, static_cast<uint64_t>(c.operations[i].second * 1e6)) << c.what;
        }
    }
    const auto ops =
        Sim::RelayApi::operations({pulse(0, 10), pulse(0, 10, false), pulse(10, 20, false, false)});
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].pulses, 3u);
    EXPECT_EQ(ops[0].moves, 1u);
    EXPECT_EQ(ops[0].invalidPulses, 1u);
}
