#include "DecadeFixture.h"

using namespace HWSETTINGS;
namespace Board = Sim::RelayBoard;

// Changes enough to overflow the logs: they keep their latest entries, count the rest, and the
// statistics still count every pulse.
TEST_F(DecadeTest, LogsKeepTheirLatestEntriesAndTheStatisticsCountEveryPulse)
{
    auto worn = []
    {
        uint64_t n = 0;
        for (uint64_t pulses : Board::pulseCounts())
            n += pulses;
        return n;
    };
    const uint64_t wornBefore = worn();
    uint64_t moves = 0;
    double last = 0;
    for (int i = 0; Board::coilLog().dropped() == 0; ++i)
    {
        ASSERT_LT(i, 2000) << "the logs never overflowed";
        last = i % 2 ? 9999999.0 : 0.0;
        setResistance(last, false);
        moves = Board::moveLog().dropped() + Board::moveLog().size();
    }
    EXPECT_EQ(Board::coilLog().size(), Board::kLogCapacity);
    EXPECT_LE(Board::moveLog().size(), Board::kLogCapacity);
    EXPECT_TRUE(Board::violations().empty());

    const Board::Stats stats = Board::stats();
    EXPECT_EQ(stats.coilPulses, Board::coilLog().dropped() + Board::coilLog().size());
    EXPECT_EQ(stats.coilPulses - stats.redundantPulses, moves);
    EXPECT_EQ(worn() - wornBefore, stats.coilPulses);

    // The latest change is whole in the logs, and what the model shows is what it did.
    EXPECT_NEAR(Board::resistance(), last, last * 1e-3 + 0.05);
    for (const auto& p : Board::coilLog())
        EXPECT_NE(p.endNs, 0u) << "a finished pulse without its end";

    Board::clearLogs();
    EXPECT_EQ(Board::coilLog().dropped(), 0u);
    EXPECT_TRUE(Board::coilLog().empty());
    EXPECT_EQ(Board::stats().coilPulses, 0u);
}

// Each change has the supply on once, from before its first coil pulse to the end of its last:
// the time the change takes at the relays.
TEST_F(DecadeTest, SupplyLogHasOnePeriodPerChangeAroundItsPulses)
{
    setResistance(100.0, false);
    Board::clearLogs();
    setResistance(101.0, false);
    setResistance(2000.0, false);
    ASSERT_EQ(Board::supplyLog().size(), 2u);
    size_t next = 0;
    for (const Board::SupplyPeriod& period : Board::supplyLog())
    {
        ASSERT_NE(period.offNs, 0u);
        const auto& pulses = Board::coilLog();
        size_t inside = 0;
        for (; next < pulses.size() && pulses[next].startNs < period.offNs; ++next, ++inside)
        {
            EXPECT_GE(pulses[next].startNs, period.onNs);
            EXPECT_LE(pulses[next].endNs, period.offNs);
        }
        EXPECT_GT(inside, 0u);
    }
    EXPECT_EQ(next, Board::coilLog().size());
}
