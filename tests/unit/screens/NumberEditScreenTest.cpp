// The keypad editors opened through the screen manager on parameters of the test's own, used by
// touch: limits in the integer and the floating editor, live editing and cancel.
#include "BaseSystem/GUI/Adapters.h"
#include "BaseSystem/GUI/NumberEdit.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "GuiFixture.h"

#include <string>

namespace
{
constexpr long kCountId = 992; // integer 0 ... 1000
constexpr long kLevelId = 993; // floating 0 ... 100
constexpr long kTotalId = 994; // integer 0 ... 10000000

IntParameter g_count(kCountId, {1}, 0, 1000, 7);
DoubleParameter g_level(kLevelId, {1}, 0, 100, 12.5, 0.1, nullptr, nullptr);
IntParameter g_total(kTotalId, {1}, 0, 10000000, 1234567);

constexpr unsigned kClose[] = {27, 220};
constexpr unsigned kOk[] = {94, 220};
constexpr unsigned kBackspace[] = {161, 220};

class NumberEditScreenTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        addParameters({&g_count, &g_level, &g_total});
    }
    void type(const std::string& keys)
    {
        const std::string map = NumberEditBaseView::characterMap;
        for (char c : keys)
        {
            const auto i = static_cast<unsigned>(map.find(c));
            tap(42 + 47 * (i % 6), 102 + 47 * (i / 6));
        }
    }
    void open(tScreenId screen, long id, int32_t live = 0)
    {
        call(screen, static_cast<tCallArg>(id), ScreenCallArgs{"Test", {ParamDesc{id, {0}}}, live});
        passes(2);
    }
    static std::string text()
    {
        return static_cast<NumberEditBaseView*>(INITGUI::screenManager()->shownScreen()->view())->getText();
    }
};

struct LimitCase
{
    const char* name;
    tScreenId screen;
    long id;
    const char* typed;
    const char* limitShown;
    double written;
};

class NumberEditLimitTest : public NumberEditScreenTest, public ::testing::WithParamInterface<LimitCase>
{
};

// A value beyond a limit is not taken: the field shows the limit, and a second OK takes it.
TEST_P(NumberEditLimitTest, ShowsTheLimitAndTakesItOnTheSecondOk)
{
    const LimitCase& c = GetParam();
    const double before = c.id == kCountId ? g_count.getValue() : g_level.getValue();
    open(c.screen, c.id);
    ASSERT_EQ(shown(), c.screen);
    type(c.typed);
    tap(kOk);
    EXPECT_EQ(shown(), c.screen);
    EXPECT_EQ(text(), c.limitShown);
    EXPECT_EQ(c.id == kCountId ? g_count.getValue() : g_level.getValue(), before) << "nothing written yet";
    tap(kOk);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_DOUBLE_EQ(c.id == kCountId ? g_count.getValue() : g_level.getValue(), c.written);
}

const LimitCase kLimitCases[] = {
    {"IntegerAboveMax", EditorScreen::Integer, kCountId, "1500", "1000", 1000},
    {"FloatingAboveMax", EditorScreen::Double, kLevelId, "150", "100.0", 100},
};

INSTANTIATE_TEST_SUITE_P(Limits, NumberEditLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NumberEditScreenTest, TypedValueIsWrittenOnOkOntoTheParametersStep)
{
    open(EditorScreen::Double, kLevelId);
    type("42.37");
    tap(kOk);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_DOUBLE_EQ(g_level.getValue(), 42.4);
}

// Seven and eight digits are whole numbers on the keypad, not "1.23457e+06".
TEST_F(NumberEditScreenTest, AnIntegerOfManyDigitsIsShownAndTypedInFull)
{
    open(EditorScreen::Integer, kTotalId);
    EXPECT_EQ(text(), "1234567");
    type("10000000");
    EXPECT_EQ(text(), "10000000") << "as many digits as the maximum has";
    tap(kOk);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(g_total.getValue(), 10000000);
}

TEST_F(NumberEditScreenTest, AnEmptyTextIsNoNumberAndWritesNothing)
{
    open(EditorScreen::Integer, kCountId);
    for (int i = 0; i < 3; ++i)
        tap(kBackspace);
    EXPECT_EQ(text(), "");
    tap(kOk);
    EXPECT_EQ(shown(), EditorScreen::Integer);
    EXPECT_EQ(g_count.getValue(), 7);
    tap(kClose);
    EXPECT_EQ(g_count.getValue(), 7);
}

TEST_F(NumberEditScreenTest, LiveEditingAppliesOnEveryOkAndCancelRestoresTheValueFromBefore)
{
    open(EditorScreen::Double, kLevelId, 1);
    type("150");
    tap(kOk); // limited, and applied at once
    EXPECT_DOUBLE_EQ(g_level.getValue(), 100);
    tap(kClose);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_DOUBLE_EQ(g_level.getValue(), 12.5);
}

TEST_F(NumberEditScreenTest, BackspaceHeldRepeatsByTime)
{
    g_count.setValue(123456, SkipNotify);
    open(EditorScreen::Integer, kCountId);
    ASSERT_EQ(text(), "123456");
    // Long press after 1 s, then one deletion every repeat interval.
    tap(kBackspace, 1000 + 2.5 * KeyRepeat::kIntervalMs);
    EXPECT_EQ(text(), "123");
}
} // namespace
