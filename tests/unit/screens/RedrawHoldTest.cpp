#include "BaseSystem/GUI/RedrawHold.h"
#include "HalTim.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace
{
constexpr uint64_t kMs = Hal::kFreeRunningCounterHz / 1000;

// Passes one millisecond apart, 0 to 599 ms. A redraw becomes due at each time in changes and
// stays due until it is drawn; the result is when it was drawn.
std::vector<int> drawsAt(const std::function<bool(int)>& commandsAt, const std::set<int>& changes)
{
    RedrawHold hold;
    std::vector<int> drawn;
    bool due = false;
    for (int t = 0; t < 600; ++t)
    {
        due = due || changes.count(t) > 0;
        if (hold.drawNow(static_cast<uint64_t>(t) * kMs, commandsAt(t), due))
        {
            drawn.push_back(t);
            due = false;
        }
    }
    return drawn;
}

std::set<int> everyPass()
{
    std::set<int> all;
    for (int t = 0; t < 600; ++t)
        all.insert(t);
    return all;
}

TEST(RedrawHold, WaitsForTheHostToPauseButNeverLongerThanItsBound)
{
    static_assert(RedrawHold::kQuietMs == 5 && RedrawHold::kLongestMs == 250, "the times below");
    const auto never = [](int) { return false; };
    const auto upTo10ms = [](int t) { return t < 10; };
    const auto always = [](int) { return true; };
    const auto every3ms = [](int t) { return t % 3 == 0; };
    const auto every10ms = [](int t) { return t % 10 == 0; };
    const struct
    {
        const char* what;
        std::function<bool(int)> commandsAt;
        std::set<int> changes;
        std::vector<int> drawn;
    } cases[] = {
        {"no host: at once", never, {3}, {3}},
        {"commands until 9 ms: 5 ms after they stop", upTo10ms, {5}, {15}},
        {"a change long after the last command: at once", upTo10ms, {100}, {100}},
        {"commands in every pass, changes too: at the bound, each time", always, everyPass(), {250, 501}},
        {"gaps shorter than the pause: at the bound", every3ms, {0}, {250}},
        {"gaps longer than the pause: in the first gap", every10ms, {0}, {6}},
        {"nothing due: nothing drawn", always, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawsAt(c.commandsAt, c.changes), c.drawn) << c.what;
}
} // namespace
