// The list editors, opened through the screen manager on list parameters of the test's own with
// their scratch parameters, and used by touch: rows, slider, duplicate, delete, an element
// edited on the keypad, OK and close.
#include "BaseSystem/GUI/ListEdit.h"
#include "BaseSystem/GUI/Adapters.h"
#include "BaseSystem/GUI/NumberEdit.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/ListParameters.h"
#include "GuiFixture.h"
#include "SimIli9341.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr long kCountsId = 980; // integers -50 ... 500
constexpr long kCountScratchId = 981;
constexpr long kTimesId = 982; // seconds 0 ... 100, shown in ms
constexpr long kTimeScratchId = 983;
constexpr long kStepsId = 984; // pairs (0 ... 10 V, 0 ... 60 s)
constexpr long kVoltScratchId = 985;
constexpr long kSecondScratchId = 986;

UnitDescriptor g_seconds{
    {"S", {[](double x) { return x; }, [](double x) { return x; }}},
    {"MS", {[](double x) { return x * 0.001; }, [](double x) { return x * 1000.0; }}},
};

// The scratch parameters have wider ranges than the lists: what comes back is kept in the list's.
IntListParameter g_counts(kCountsId, {1}, -50, 500, {10, 20, 30});
IntParameter g_countScratch(kCountScratchId, {1}, -1000, 1000, 0);
DoubleListParameter g_times(kTimesId, {1}, 0, 100, 0.001, &g_seconds, "MS", {1.5, 0.25});
DoubleParameter g_timeScratch(kTimeScratchId, {1}, 0, 1000, 0, 0.0001, &g_seconds, "MS");
DoubleListParameter g_volts(0, {1}, 0, 10, 0.1, nullptr, nullptr, {});
DoubleListParameter g_stepSeconds(0, {1}, 0, 60, 0.5, &g_seconds, "S", {});
DoubleListPairParameter g_steps(kStepsId, {1}, g_volts, g_stepSeconds, {{1, 2}, {3, 4}});
DoubleParameter g_voltScratch(kVoltScratchId, {1}, 0, 100, 0, 0.1, nullptr, nullptr);
DoubleParameter g_secondScratch(kSecondScratchId, {1}, 0, 100, 0, 0.5, &g_seconds, "S");

// Centres of the widgets.
constexpr unsigned kClose[] = {27, 219};
constexpr unsigned kOk[] = {94, 220};
constexpr unsigned kDuplicate[] = {161, 220};
constexpr unsigned kDelete[] = {227, 220};
constexpr unsigned kEdit[] = {294, 220};
constexpr unsigned kSliderBottom[] = {303, 178};
constexpr unsigned kSliderTop[] = {303, 36};
constexpr unsigned kEditorOk[] = {94, 220};
constexpr unsigned kEditorClose[] = {27, 220};

class ListEditTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        addParameters({&g_counts, &g_countScratch, &g_times, &g_timeScratch, &g_steps, &g_voltScratch,
                       &g_secondScratch});
    }
    // Opens an editor as a caller would: the list's id is the call id, the scratch parameters follow it.
    void open(tScreenId screen)
    {
        switch (screen)
        {
        case EditorScreen::IntegerList:
            call(screen, kCountsId, {"Counts", {{kCountsId, {0}}, {kCountScratchId, {0}}}});
            break;
        case EditorScreen::DoubleList:
            call(screen, kTimesId, {"Times", {{kTimesId, {0}}, {kTimeScratchId, {0}}}});
            break;
        default:
            call(screen, kStepsId,
                 {"Steps", {{kStepsId, {0}}, {kVoltScratchId, {0}}, {kSecondScratchId, {0}}}});
            break;
        }
        passes(2);
    }
    static ListEditView* list()
    {
        return static_cast<ListEditView*>(INITGUI::screenManager()->shownScreen()->view());
    }
    static std::vector<std::string> texts() { return list()->texts(); }
    void tapRow(unsigned row, unsigned column = 0)
    {
        const unsigned x = list()->columns() == 1 ? 133 : (column == 0 ? 65 : 201);
        tap(x, 52 + 36 * row);
    }
    // Keys of the numeric editor; the first one replaces the value shown.
    void type(const std::string& keys)
    {
        const std::string map = NumberEditBaseView::characterMap;
        for (char c : keys)
        {
            const auto i = static_cast<unsigned>(map.find(c));
            tap(42 + 47 * (i % 6), 102 + 47 * (i / 6));
        }
    }
    static std::string editorText()
    {
        const std::string text =
            static_cast<NumberEditBaseView*>(INITGUI::screenManager()->shownScreen()->view())->getText();
        const size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? "" : text.substr(first);
    }
    static std::vector<long> counts()
    {
        const auto v = g_counts.getValue({0}, 0, -1);
        return {v.begin(), v.end()};
    }
    static std::vector<double> times()
    {
        const auto v = g_times.getValue({0}, 0, -1);
        return {v.begin(), v.end()};
    }
    static std::vector<std::pair<double, double>> steps()
    {
        const auto v = g_steps.getValue({0}, 0, -1);
        return {v.begin(), v.end()};
    }
};

using Texts = std::vector<std::string>;

TEST_F(ListEditTest, AnElementEditedOnTheKeypadIsWrittenOnOk)
{
    open(EditorScreen::IntegerList);
    ASSERT_EQ(shown(), EditorScreen::IntegerList);
    EXPECT_EQ(texts(), (Texts{"10", "20", "30"}));
    tapRow(1);
    shot("integer-list");
    tap(kEdit);
    ASSERT_EQ(shown(), EditorScreen::Integer);
    EXPECT_EQ(editorText(), "20") << "the keypad starts from the element";
    shot("integer-list-element");
    type("25");
    tap(kEditorOk);
    ASSERT_EQ(shown(), EditorScreen::IntegerList);
    EXPECT_EQ(texts(), (Texts{"10", "25", "30"}));
    EXPECT_EQ(list()->selected().element, 1u) << "the edited element stays selected";
    EXPECT_EQ(counts(), (std::vector<long>{10, 20, 30})) << "the list is written on OK only";
    tap(kOk);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(counts(), (std::vector<long>{10, 25, 30}));
}

TEST_F(ListEditTest, CancelInTheElementEditorAndCloseOfTheListWriteNothing)
{
    open(EditorScreen::IntegerList);
    tapRow(2);
    tap(kEdit);
    ASSERT_EQ(shown(), EditorScreen::Integer);
    type("7");
    tap(kEditorClose);
    ASSERT_EQ(shown(), EditorScreen::IntegerList);
    EXPECT_EQ(texts(), (Texts{"10", "20", "30"}));
    tap(kDelete);
    tap(kDuplicate);
    EXPECT_EQ(texts(), (Texts{"10", "20", "20"}));
    tap(kClose);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(counts(), (std::vector<long>{10, 20, 30}));
}

TEST_F(ListEditTest, DuplicateCopiesTheSelectedElementAndDeleteRemovesIt)
{
    open(EditorScreen::IntegerList);
    tapRow(1);
    tap(kDuplicate);
    EXPECT_EQ(texts(), (Texts{"10", "20", "20", "30"}));
    EXPECT_EQ(list()->selected().element, 1u);
    tapRow(3);
    tap(kDelete); // the last one: the new last one is selected
    EXPECT_EQ(texts(), (Texts{"10", "20", "20"}));
    EXPECT_EQ(list()->selected().element, 2u);
    tapRow(0);
    tap(kDelete);
    EXPECT_EQ(texts(), (Texts{"20", "20"}));
    EXPECT_EQ(list()->selected().element, 0u);
    tap(kOk);
    EXPECT_EQ(counts(), (std::vector<long>{20, 20}))
        << "the whole list is replaced, not overwritten in front";
}

TEST_F(ListEditTest, TheSliderScrollsAListLongerThanFourRows)
{
    g_counts.setValue({0}, {1, 2, 3, 4}, SkipNotify);
    open(EditorScreen::IntegerList);
    EXPECT_EQ(Sim::Ili9341::pixel(303, 100), 0x0000) << "four elements: no slider";
    tap(kSliderBottom);
    EXPECT_EQ(list()->top(), 0u);
    tap(kDuplicate); // five
    EXPECT_NE(Sim::Ili9341::pixel(303, 100), 0x0000) << "the slider is drawn";
    tap(kSliderBottom);
    EXPECT_EQ(list()->top(), 1u);
    shot("integer-list-scrolled");
    tapRow(3); // the fifth element
    tap(kDelete);
    EXPECT_EQ(texts(), (Texts{"1", "1", "2", "3"}));
    EXPECT_EQ(list()->top(), 0u) << "four left: all in view";
    EXPECT_EQ(list()->selected().element, 3u);
    EXPECT_EQ(Sim::Ili9341::pixel(303, 100), 0x0000) << "and the slider is gone";

    for (int i = 0; i < 6; ++i)
        tap(kDuplicate); // ten: the selected element is copied in place
    tap(kSliderBottom);
    EXPECT_EQ(list()->top(), 6u);
    tapRow(0);
    EXPECT_EQ(list()->selected().element, 6u);
    tap(kSliderTop);
    EXPECT_EQ(list()->top(), 0u);
    tap(kOk);
    EXPECT_EQ(counts().size(), 10u);
}

TEST_F(ListEditTest, AFloatingListShowsItsDisplayUnit)
{
    open(EditorScreen::DoubleList);
    ASSERT_EQ(shown(), EditorScreen::DoubleList);
    EXPECT_EQ(texts(), (Texts{"1500", "250"}));
    shot("double-list");
    tapRow(1);
    tap(kEdit);
    ASSERT_EQ(shown(), EditorScreen::Double);
    EXPECT_EQ(editorText(), "250.0") << "the element, in the scratch parameter's own format";
    type("75.4");
    tap(kEditorOk);
    ASSERT_EQ(shown(), EditorScreen::DoubleList);
    EXPECT_EQ(texts(), (Texts{"1500", "75"})) << "on the list's resolution of 1 ms";
    tap(kOk);
    ASSERT_EQ(times().size(), 2u);
    EXPECT_DOUBLE_EQ(times()[0], 1.5);
    EXPECT_DOUBLE_EQ(times()[1], 0.075);
}

TEST_F(ListEditTest, EitherHalfOfAPairIsSelectedAndEditedOnItsOwn)
{
    open(EditorScreen::DoubleListPair);
    ASSERT_EQ(shown(), EditorScreen::DoubleListPair);
    EXPECT_EQ(texts(), (Texts{"1.0", "2.0", "3.0", "4.0"}));
    tapRow(1, 1);
    EXPECT_EQ(list()->selected().element, 1u);
    EXPECT_EQ(list()->selected().column, 1u);
    shot("pair-list");
    tap(kEdit);
    ASSERT_EQ(shown(), EditorScreen::Double);
    EXPECT_EQ(editorText(), "4.0");
    type("75"); // beyond the pair's 60 s: the list keeps its limit
    tap(kEditorOk);
    ASSERT_EQ(shown(), EditorScreen::DoubleListPair);
    EXPECT_EQ(texts(), (Texts{"1.0", "2.0", "3.0", "60.0"}));
    tapRow(0, 0);
    tap(kDuplicate);
    tap(kEdit);
    type("9");
    tap(kEditorOk);
    EXPECT_EQ(texts(), (Texts{"9.0", "2.0", "1.0", "2.0", "3.0", "60.0"}));
    tap(kOk);
    EXPECT_EQ(steps(), (std::vector<std::pair<double, double>>{{9, 2}, {1, 2}, {3, 60}}));
}

// Nothing to select, duplicate, delete or edit: the editor stays put, and close and OK still
// leave it (OK writes the empty list).
TEST_F(ListEditTest, AnEmptyListOffersOnlyCloseAndOk)
{
    g_counts.setValue({0}, {}, SkipNotify);
    g_times.setValue({0}, DoubleListParameter::List{}, SkipNotify);
    g_steps.setValue({0}, {}, SkipNotify);
    for (tScreenId screen :
         {EditorScreen::IntegerList, EditorScreen::DoubleList, EditorScreen::DoubleListPair})
    {
        for (bool ok : {false, true})
        {
            open(screen);
            ASSERT_EQ(shown(), screen);
            tap(kDuplicate);
            tap(kDelete);
            tap(kEdit);
            tapRow(0);
            passes(5);
            EXPECT_EQ(shown(), screen);
            EXPECT_TRUE(texts().empty());
            if (screen == EditorScreen::DoubleListPair)
                shot("pair-list-empty");
            tap(ok ? kOk : kClose);
            EXPECT_EQ(shown(), ScreenId::main);
        }
    }
    EXPECT_TRUE(counts().empty());
    EXPECT_TRUE(times().empty());
    EXPECT_TRUE(steps().empty());
}

// A list editor called on parameters of other kinds shows nothing and writes nothing.
TEST_F(ListEditTest, ACallWithoutFittingParametersWritesNothing)
{
    const ScreenCallArgs calls[] = {
        {},
        {"", {{kTimesId, {0}}, {kTimeScratchId, {0}}}},  // a floating list on the integer editor
        {"", {{kCountsId, {0}}}},                        // no scratch parameter
        {"", {{kCountsId, {0}}, {kTimeScratchId, {0}}}}, // a floating scratch parameter
        {"", {{kCountsId, {0}}, {12345, {0}}}},
    };
    for (const ScreenCallArgs& args : calls)
    {
        call(EditorScreen::IntegerList, kCountsId, args);
        passes(2);
        ASSERT_EQ(shown(), EditorScreen::IntegerList);
        EXPECT_TRUE(texts().empty());
        tap(kEdit);
        tap(kOk);
        EXPECT_EQ(shown(), ScreenId::main);
    }
    EXPECT_EQ(counts(), (std::vector<long>{10, 20, 30}));
}

// Taps, long presses and slides anywhere, seeded, over the three editors and the keypads they
// open: a list only ever holds elements within its range and never outgrows the editor's limit.
TEST_F(ListEditTest, RandomTouchesOnlyEverLeaveListsTheParametersAccept)
{
    const char* runs = std::getenv("VELIR_RANDOM_TOUCHES");
    const int touches = runs ? std::atoi(runs) : 400;
    const tScreenId editors[] = {EditorScreen::IntegerList, EditorScreen::DoubleList,
                                 EditorScreen::DoubleListPair};
    std::mt19937 rng(17);
    for (int i = 0; i < touches; ++i)
    {
        const tScreenId now = shown();
        if (now != EditorScreen::IntegerList && now != EditorScreen::DoubleList &&
            now != EditorScreen::DoubleListPair && now != EditorScreen::Integer &&
            now != EditorScreen::Double)
        {
            NavigationRequest home;
            home.kind = NavigationRequest::Home;
            INITGUI::screenManager()->navigate(home);
            passes(2);
            open(editors[rng() % 3]);
        }
        // Half of the touches on the list's own buttons and rows, where the faults would be.
        const unsigned x = static_cast<unsigned>(rng() % 320);
        const unsigned y = static_cast<unsigned>(rng() % 2 ? 195 + rng() % 45 : rng() % 240);
        tap(x, y, rng() % 8 ? 30 + rng() % 150 : 900 + rng() % 600);

        for (long v : counts())
            ASSERT_TRUE(v >= -50 && v <= 500) << v;
        for (double v : times())
            ASSERT_TRUE(v >= 0 && v <= 100) << v;
        for (const auto& [volts, seconds] : steps())
            ASSERT_TRUE(volts >= 0 && volts <= 10 && seconds >= 0 && seconds <= 60)
                << volts << ", " << seconds;
        ASSERT_LE(counts().size(), ListEditView::kMaxElements);
        if (shown() == EditorScreen::IntegerList || shown() == EditorScreen::DoubleList ||
            shown() == EditorScreen::DoubleListPair)
        {
            ASSERT_LE(list()->size(), ListEditView::kMaxElements);
        }
    }
}
} // namespace
