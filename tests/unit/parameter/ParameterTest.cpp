#include "BaseSystem/ScpiParser/EventParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MapKey.h"
#include "FirmwareTest.h"
#include "SimUart.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

namespace
{
class RecordingObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override { seen.push_back(p->getId()); }
    std::vector<long> seen;
};

class ParameterTest : public ::testing::Test
{
protected:
    void SetUp() override { Parameter::clearRegistries(); }
    void TearDown() override { Parameter::clearRegistries(); }
};

TEST_F(ParameterTest, FreshParameterIsResettableOnly)
{
    IntParameter p(1, {1}, 0, 10, 0);
    EXPECT_EQ(p.getFlags(), 2);
    EXPECT_TRUE(p.isResettable());
    EXPECT_FALSE(p.isPersistent());
    EXPECT_FALSE(p.isOptional());
    EXPECT_FALSE(p.haveName());
    EXPECT_EQ(p.getName(), "");
}

TEST_F(ParameterTest, ComputeIndexChecksEveryDimension)
{
    IntParameter plain(1, {1}, 0, 0, 0);
    IntParameter grid(2, {4, 2}, 0, 0, 0);
    EXPECT_EQ(plain.computeIndex({0}), "0");
    EXPECT_EQ(plain.computeIndex({1}), "");
    EXPECT_EQ(plain.computeIndex({0, 0}), "");
    EXPECT_EQ(plain.computeIndex({}), "");
    EXPECT_EQ(grid.computeIndex({3, 1}), "3,1");
    EXPECT_EQ(grid.computeIndex({4, 1}), "");
    EXPECT_EQ(grid.computeIndex({3, 2}), "");
}

TEST(MapKey, RoundTripsAndSortsByDimensionThenDeeper)
{
    EXPECT_EQ(mapkey("2,1").toString(), "2,1");
    EXPECT_EQ(mapkey("").toString(), "");
    EXPECT_EQ(mapkey(",3,,4").toString(), "3,4"); // empty pieces are skipped
    EXPECT_EQ(mapkey("254").toString(), "254");
    EXPECT_TRUE(mapkey("0") < mapkey("1"));
    EXPECT_TRUE(mapkey("0") < mapkey("0,0"));
    EXPECT_TRUE(mapkey("") < mapkey("0"));
    EXPECT_FALSE(mapkey("1") < mapkey("0,5"));
    EXPECT_TRUE(mapkey("1,0") == mapkey("1,0"));
}

class MapKeyFault : public FirmwareTest
{
};

TEST_F(MapKeyFault, MoreThanFourPartsStopWithTheAssertion)
{
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    EXPECT_EXIT(
        {
            Sim::schedule(Sim::nowNs() + 1'000'000ull,
                          [] { Sim::reset(Sim::ResetCause::IndependentWatchdog); });
            mapkey k(std::string("0,1,2,3,4"));
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus), "parts.size\\(\\) <= keysize");
}

TEST(MapKey, WithAssertionsOffBadTextsGiveAnOrderlyKey)
{
    StmAssert::bEnable = false;
    EXPECT_EQ(mapkey("0,1,2,3,4").toString(), "0,1,2,3");
    EXPECT_EQ(mapkey("255").toString(), "");
    EXPECT_EQ(mapkey("-1").toString(), "");
    EXPECT_EQ(mapkey("99999999999999999999").toString(), "");
    StmAssert::bEnable = true;
}

TEST_F(ParameterTest, ObserversAreCalledUntilRemoved)
{
    IntParameter p(7, {1}, 0, 0, 0);
    p.notifyObservers(); // never observed: nothing to call
    RecordingObserver a, b;
    p.addObserver(&a);
    p.addObserver(&b);
    p.addObserver(&b);
    p.setValue(3);
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 1u);
    p.removeObserver(&a);
    p.setValue(4);
    p.setValue(5, SkipNotify);
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 2u);
}

TEST_F(ParameterTest, UpdateFunctionThatTakesTheValueOverKeepsItOutOfTheStore)
{
    IntParameter p(3, {2}, 0, 0, 9);
    std::vector<std::pair<long, unsigned long>> calls;
    bool takeOver = true;
    p.setUpdateFunction(
        [&](Parameter*, std::any v, std::vector<unsigned long> s, void* ctx)
        {
            EXPECT_EQ(ctx, &calls);
            calls.emplace_back(std::any_cast<long>(v), s.at(0));
            return takeOver;
        },
        &calls);
    p.setValue({1}, 5, 0);
    EXPECT_EQ(p.getValue({1}, 0), 9); // not stored: the default shows
    takeOver = false;
    p.setValue({1}, 6, 0);
    EXPECT_EQ(p.getValue({1}, 0), 6);
    p.setValue({1}, 7, SkipUpdate);
    EXPECT_EQ(p.getValue({1}, 0), 7);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::pair<long, unsigned long>{5, 1}));

    p.setUpdateFunction(nullptr, nullptr); // disables it
    p.setValue({1}, 8, 0);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ParameterTest, RetrieveFunctionSuppliesTheValueUnlessSkipped)
{
    IntParameter p(4, {1}, 0, 0, 0);
    p.setValue(2);
    p.setRetrieveFunction(
        [](Parameter*, std::vector<unsigned long>, void*, std::any& r)
        {
            r = 42L;
            return true;
        },
        nullptr);
    EXPECT_EQ(p.getValue(), 42);
    EXPECT_EQ(p.getValue(SkipRetrieve), 2);
    p.setRetrieveFunction([](Parameter*, std::vector<unsigned long>, void*, std::any&) { return false; },
                          nullptr);
    EXPECT_EQ(p.getValue(), 2);
}

TEST_F(ParameterTest, AddingAnObserverDropsWhatAnEarlierObjectWithTheIdLeft)
{
    RecordingObserver stale, fresh;
    {
        IntParameter old(9, {1}, 0, 0, 0);
        old.addObserver(&stale);
    }
    IntParameter p(9, {1}, 0, 0, 0);
    p.addObserver(&fresh);
    p.setValue(1);
    EXPECT_TRUE(stale.seen.empty());
    EXPECT_EQ(fresh.seen.size(), 1u);
}

TEST(ParaTypes, ClassifyValuesAndListKinds)
{
    EXPECT_EQ(getParaTypeOf(std::any()), ParaType::Other);
    EXPECT_EQ(getParaTypeOf(std::any(0L)), ParaType::Int);
    EXPECT_EQ(getParaTypeOf(std::any(0.0)), ParaType::Double);
    EXPECT_EQ(getParaTypeOf(std::any(std::string("x"))), ParaType::String);
    EXPECT_EQ(getParaTypeOf(std::any(0)), ParaType::Other); // an int is not the integer kind
    for (int t = 0; t <= 12; ++t)
        EXPECT_EQ(isListType(static_cast<ParaType>(t)), t >= 4 && t <= 8) << t;
}

TEST_F(ParameterTest, ParameterFunctionsForwardToTheSettersOfTheParameter)
{
    IntParameter p(5, {1}, 0, 100, 1);
    Parameter* const list[] = {&p, nullptr};
    ParameterList params(list);
    EXPECT_EQ(p.setParameterFunc()(&params, {0}, {std::any(12L)}).code, 0);
    std::any r;
    EXPECT_EQ(p.getParameterFunc()(&params, {0}, {}, r).code, 0);
    EXPECT_EQ(std::any_cast<long>(r), 12);
}

TEST_F(ParameterTest, EventTriggersWithZeroAndRefusesArguments)
{
    EventParameter e(6, {1});
    std::vector<long> values;
    e.setUpdateFunction(
        [&](Parameter*, std::any v, std::vector<unsigned long>, void*)
        {
            values.push_back(std::any_cast<long>(v));
            return true;
        },
        nullptr);
    RecordingObserver o;
    e.addObserver(&o);
    EXPECT_EQ(e.setValueParser(nullptr, {0}, {}).code, 0);
    EXPECT_EQ(e.setValueParser(nullptr, {0}, {std::any(1L)}).code, -108);
    EXPECT_EQ(e.setValueParser(nullptr, {1}, {}).code, -114);
    EXPECT_EQ(values, std::vector<long>{0});
    EXPECT_EQ(o.seen.size(), 1u);
    std::any r;
    EXPECT_EQ(e.getValueParser(nullptr, {0}, {}, r).code, 0);
    EXPECT_FALSE(r.has_value());
}
} // namespace
