// How the simulated board idles between main-loop passes when nothing comes in: it sleeps on the
// host past its own background clockwork, and wakes for input. Fast mode, where idle waits
// follow the host clock; the bounds below leave the host seconds of slack.
#include "FirmwareTest.h"
#include "HalTick.h"
#include "SimBoard.h"
#include "SimPacing.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr uint64_t kMs = 1'000'000;

class TicklessIdleTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        m_config.timeMode = Sim::TimeMode::Fast;
        restartBoard(false);
    }
};

TEST_F(TicklessIdleTest, InputFromAHostThreadEndsTheWait)
{
    const uint64_t start = Sim::nowNs();
    std::thread peer(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Sim::post([] {});
        });
    EXPECT_TRUE(Sim::idleUntilNs(start + 10'000 * kMs, Sim::activity()));
    EXPECT_LT(Sim::nowNs(), start + 5'000 * kMs);
    peer.join();
}

TEST_F(TicklessIdleTest, BackgroundEventsRunInOrderWithoutEndingTheWait)
{
    const uint64_t start = Sim::nowNs();
    std::vector<int> ran;
    Sim::scheduleBackground(start + 5 * kMs, [&ran] { ran.push_back(2); });
    Sim::scheduleBackground(start + 2 * kMs, [&ran] { ran.push_back(1); });
    EXPECT_FALSE(Sim::idleUntilNs(start + 30 * kMs, Sim::activity()));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_GE(Sim::nowNs(), start + 30 * kMs);
}

TEST_F(TicklessIdleTest, ForegroundEventEndsTheWaitAtItsTime)
{
    const uint64_t start = Sim::nowNs();
    bool ran = false;
    Sim::schedule(start + 20 * kMs, [&ran] { ran = true; });
    EXPECT_TRUE(Sim::idleUntilNs(start + 10'000 * kMs, Sim::activity()));
    EXPECT_TRUE(ran);
    EXPECT_GE(Sim::nowNs(), start + 20 * kMs);
    EXPECT_LT(Sim::nowNs(), start + 5'000 * kMs);
}

TEST_F(TicklessIdleTest, QuietMainLoopPassesEveryEightMillisecondsWithAHostWakeForSeveral)
{
    Sim::post([] {});             // something came in: the passes keep to the tick for a while
    std::vector<uint32_t> passes; // the tick each pass sees
    const uint32_t start = HAL_GetTick();
    while (HAL_GetTick() - start < 300)
    {
        Hal::waitForNextTick();
        passes.push_back(HAL_GetTick());
    }
    EXPECT_LT(passes[2] - passes[1], 4u) << "just after input";
    const uint64_t quietWaits = Sim::Pacing::stats().idleWaits;
    passes.clear();
    while (HAL_GetTick() - start < 1300)
    {
        Hal::waitForNextTick();
        passes.push_back(HAL_GetTick());
    }
    // The passes keep the LED's step of 8 ms, each at its time, however late the host wakes: a
    // late wake-up is caught up, not skipped.
    ASSERT_GT(passes.size(), 100u);
    for (size_t i = 1; i < passes.size(); ++i)
        ASSERT_EQ(passes[i] - passes[i - 1], 8u) << "pass " << i;
    // The host woke for few of them.
    EXPECT_LT((Sim::Pacing::stats().idleWaits - quietWaits) * 4, passes.size());
}

TEST_F(TicklessIdleTest, InputEndsTheHostSleepAndThePassesDueComeFirst)
{
    Sim::post([] {});
    const uint32_t start = HAL_GetTick();
    while (HAL_GetTick() - start < 400)
        Hal::waitForNextTick();
    std::thread peer(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Sim::post([] {});
        });
    const uint64_t activity = Sim::activity();
    std::vector<uint32_t> passes{HAL_GetTick()};
    while (Sim::activity() == activity || passes.size() < 3 || passes.back() - passes[passes.size() - 2] > 1)
    {
        Hal::waitForNextTick();
        passes.push_back(HAL_GetTick());
        ASSERT_LT(passes.back() - passes.front(), 5'000u) << "input did not end the idle passes";
    }
    peer.join();
    // No step of the LED was skipped on the way to the input, and after it the passes keep to the tick.
    for (size_t i = 1; i < passes.size(); ++i)
        EXPECT_LE(passes[i] - passes[i - 1], 8u) << "pass " << i;
}

TEST_F(TicklessIdleTest, InputIsServedAtOnceNotAtTheNextTick)
{
    // Something comes in 0.2 ms after a short pass: the next pass runs then, in the same tick,
    // where it used to wait for the tick's end. Host scheduling may make a few of these late, but
    // without the early pass none could share its tick.
    constexpr uint64_t kTick = 1'000'000;
    Sim::post([] {}); // the passes keep to the tick, not idling
    Hal::waitForNextTick();
    int sharedTicks = 0;
    for (int i = 0; i < 50; ++i)
    {
        const uint64_t passTick = Sim::nowNs() / kTick;
        Sim::schedule(Sim::nowNs() + kTick / 5, [] {});
        Hal::waitForNextTick();
        if (Sim::nowNs() / kTick == passTick)
            ++sharedTicks;
    }
    EXPECT_GT(sharedTicks, 0);
}

TEST_F(TicklessIdleTest, AnEventAmongTheIdlePassesBringsAPassWithinATick)
{
    Sim::post([] {});
    const uint32_t start = HAL_GetTick();
    while (HAL_GetTick() - start < 400)
        Hal::waitForNextTick();
    // A transfer the firmware started ends between two idle passes, 3 ms after one.
    const uint64_t at = (Sim::nowNs() / (8 * kMs) + 3) * 8 * kMs + 3 * kMs;
    uint64_t ranAt = 0;
    Sim::schedule(at, [&ranAt] { ranAt = Sim::nowNs(); });
    while (ranAt == 0)
        Hal::waitForNextTick();
    // The host's clock runs on while the event runs; 2 ms leave it slack.
    EXPECT_LT(ranAt - at, 2 * kMs) << "the event ran late";
    EXPECT_LT(Sim::nowNs() - at, 2 * kMs) << "the pass after it came late";
}

TEST_F(TicklessIdleTest, WorkFromOutsideTakesNoSimulatedTimeAtTheEndOfADelay)
{
    // A screen shot asked for through the control API just as a delay ends: the firmware thread
    // encodes it for 30 ms of host time, in which the simulated core does not run.
    const uint64_t start = Sim::nowNs();
    Sim::schedule(start + 100 * kMs,
                  [] { Sim::post([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }); });
    HAL_Delay(100);
    // What the start-up timer test allows: 1 %.
    EXPECT_LT(Sim::nowNs() - start, 101 * kMs);
}

TEST_F(TicklessIdleTest, WorkPostedWhileServingWaitsForTheNextSeamCall)
{
    // A client that posts again as soon as its work ran (a screen shot fetched back to back): each
    // seam call serves what was there when it began, and the core goes on in between.
    int runs = 0;
    std::function<void()> again = [&]
    {
        if (++runs < 100)
            Sim::post(again);
    };
    Sim::post(again);
    Sim::serviceInterrupts();
    EXPECT_EQ(runs, 1);
    Sim::serviceInterrupts();
    EXPECT_EQ(runs, 2);
}
} // namespace
