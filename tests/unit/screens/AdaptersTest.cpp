#include "BaseSystem/GUI/Adapters.h"
#include "Application/InitGui.h"
#include "Application/ParseTable.h"
#include "InstrumentParser.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// What a view received from an adapter, with whether it was asked to draw.
struct Seen
{
    std::vector<std::string> texts;
    std::vector<double> values;
    std::vector<bool> draws;
};

class AdaptersTest : public InstrumentTest
{
protected:
    auto textSetter()
    {
        return [this](const std::string& text, bool redraw)
        {
            seen.texts.push_back(text);
            seen.draws.push_back(redraw);
        };
    }
    auto valueSetter()
    {
        return [this](double value, bool redraw)
        {
            seen.values.push_back(value);
            seen.draws.push_back(redraw);
        };
    }
    Seen seen;
};

TEST_F(AdaptersTest, ShowsTheValueAtOnceAndDrawsOnlyOnChangesUntilTornDown)
{
    MnemonicStringAdapter mode(ParamDesc{ParamId::sourresistanceswitchingmode, {0}}, textSetter());
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"Normal"}));
    EXPECT_EQ(seen.draws, (std::vector<bool>{false})) << "construction hands the value over without drawing";

    send("SOUR:RES:SWIT:MODE BRE");
    EXPECT_EQ(seen.texts.back(), "Break");
    EXPECT_TRUE(seen.draws.back()) << "a remote change draws at once";

    mode.teardown();
    send("SOUR:RES:SWIT:MODE MAKE");
    EXPECT_EQ(seen.texts.size(), 2u) << "after teardown the view is left alone";
}

TEST_F(AdaptersTest, AnAssignedAdapterObservesInPlaceOfTheTemporary)
{
    MnemonicValueAdapter open;
    open = MnemonicValueAdapter(ParamDesc{ParamId::sourresistanceopenstate, {kRequested}},
                                [this](long v, bool redraw)
                                {
                                    seen.values.push_back(static_cast<double>(v));
                                    seen.draws.push_back(redraw);
                                });
    send("SOUR:RES:OPEN ON");
    EXPECT_EQ(seen.values, (std::vector<double>{0, 1}));
    open = MnemonicValueAdapter(); // unbound: observes nothing
    send("SOUR:RES:OPEN OFF");
    EXPECT_EQ(seen.values.size(), 2u);
}

TEST_F(AdaptersTest, DoubleValueComesInTheDisplayUnitWithItsFormat)
{
    send("SOUR:RES 2200");
    DbUtil::setMnemonicParameterValue(ParamId::sourresistanceunit, 1); // kOhm
    // The unit adapter makes the chosen unit the value's display unit.
    UnitAdapter unit(
        ParamDesc{ParamId::sourresistanceunit, {0}}, [](const std::string&, bool) {},
        [](const std::string&, bool) {}, ParamDesc{ParamId::sourresistance, {0}});
    std::vector<std::string> formats;
    DoubleAdapter resistance(
        ParamDesc{ParamId::sourresistance, {kRequested}}, ParamDesc{ParamId::sourresistanceunit, {0}},
        valueSetter(), [&formats](const std::string& f, bool) { formats.push_back(f); }, 7);
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_DOUBLE_EQ(seen.values[0], 2.2);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_NE(formats[0].find('f'), std::string::npos);

    const NavigationRequest r = resistance.callEditor("Resistance");
    EXPECT_EQ(r.kind, NavigationRequest::OpenLevel);
    EXPECT_EQ(r.screen, EditorScreen::Double);
    EXPECT_EQ(r.arg, ParamId::sourresistance);
    EXPECT_EQ(r.args.text, "Resistance");
    EXPECT_EQ(r.args.value, 7);
    ASSERT_EQ(r.args.params.size(), 2u);
    EXPECT_EQ(r.args.params[1].id, ParamId::sourresistanceunit);
}

TEST_F(AdaptersTest, AutoRangeChoosesTheUnitOfTheActualValueAndKeepsItWhileThereIsNone)
{
    std::vector<std::string> formats;
    UnitAdapter unit(
        ParamDesc{ParamId::sourresistanceactunit, {0}}, textSetter(),
        [&formats](const std::string& f, bool) { formats.push_back(f); },
        ParamDesc{ParamId::sourresistanceact, {0}});
    const struct
    {
        const char* command;
        const char* unit;
    } cases[] = {{"SOUR:RES 2.2KOHM", "kOhm"}, {"SOUR:RES 0.5", "Ohm"}, {"SOUR:RES 4.7MOHM", "MOhm"}};
    for (const auto& c : cases)
    {
        send(c.command);
        unit.autoRange(4, 0.01);
        EXPECT_EQ(seen.texts.back(), c.unit) << c.command;
    }
    const size_t before = seen.texts.size();
    send("SOUR:RES:STAG OFF,3");
    ASSERT_TRUE(std::isnan(DbUtil::getConvertedDoubleParameter(ParamId::sourresistanceact)));
    unit.autoRange(4, 0.01);
    EXPECT_EQ(seen.texts.size(), before) << "no unit for a value that is not a number";
}

TEST_F(AdaptersTest, EditorRequestsOfIntAndSelectionAdapters)
{
    const NavigationRequest r =
        MnemonicStringAdapter(ParamDesc{ParamId::sourresistanceswitchingmode, {0}}, nullptr)
            .callEditor("Mode");
    EXPECT_EQ(r.screen, EditorScreen::Selection);
    EXPECT_EQ(r.arg, ParamId::sourresistanceswitchingmode);
    EXPECT_EQ(r.args.value, 0);
    ASSERT_EQ(r.args.params.size(), 1u);
}
} // namespace
