#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/ByteListParameter.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/EventParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/Mnemonic.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/StringParameter.h"
#include "BaseSystem/StmAssert.h"
#include "FirmwareTest.h"
#include "SimBoard.h"
#include "SimUart.h"

#include <cmath>

namespace
{
class CountingObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter*) override
    {
        ++calls;
        lastState = getDatabase()->getState();
    }
    int calls = 0;
    int lastState = -1;
};

// A small store of every kind, registered in a database of its own.
class DatabaseTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        Parameter::clearRegistries();
        db.add(&count, true, true);
        db.add(&level, true, false);
        db.add(&mode, true, true);
        db.add(&label, true, true);
        db.add(&bytes, true, true);
        db.add(&grid, true, true);
        db.add(&volatileValue, false, true);
        db.add(&trigger, false, false);
    }

    IntParameter count{4, {1}, 0, 0, 0};
    DoubleParameter level{7, {3}, 0, 1e7, 1, 0.1, nullptr, nullptr};
    MnemonicParameter mode{8, {1}, &MN::SwitchingMode, "NORMal"};
    StringParameter label{9, {1}, "\"", '"', nullptr, "none"};
    ByteListParameter bytes{12, {1}, 0, 0, {}};
    IntParameter grid{20, {2, 3}, 0, 0, -1};
    IntParameter volatileValue{30, {1}, 0, 0, 5};
    EventParameter trigger{40, {1}};
    Database db;
};

TEST_F(DatabaseTest, ImageHoldsOneRecordPerPersistentParameterInIdOrder)
{
    count.setValue(1L);
    level.setValue({0}, 1.5, 0);
    level.setValue({2}, 2000.0, 0);
    bytes.setValue({0}, {0, 255, 16}, 0);
    label.setValue(std::string("a b"));
    grid.setValue({1, 2}, -3L, 0);
    volatileValue.setValue(9L);
    db.save();
    EXPECT_EQ(Blob::m_data, "4\t1\n0\t1\n"
                            "7\t2\n0\t1.5\n2\t2000\n"
                            "8\t0\n"
                            "9\t1\n0\ta b\n"
                            "12\t1\n0\t3\n00ff10"
                            "20\t1\n1,2\t-3\n");
}

TEST_F(DatabaseTest, RecallRestoresWhatWasSavedAndNotifiesOncePerStoredRecord)
{
    count.setValue(1L);
    level.setValue({1}, 1234567.8, 0);
    mode.setValue(2L);
    label.setValue(std::string("text"));
    bytes.setValue({0}, {1, 2}, 0);
    grid.setValue({0, 1}, 7L, 0);
    db.save();
    for (Parameter* p : std::initializer_list<Parameter*>{&count, &level, &mode, &label, &bytes, &grid})
        p->reset(SkipNotify);

    CountingObserver levelSeen, labelSeen;
    level.addObserver(&levelSeen);
    label.addObserver(&labelSeen);
    db.recall();
    EXPECT_EQ(count.getValue(), 1);
    EXPECT_EQ(level.getValue({1}, 0), 1234567.8) << "exactly as stored";
    EXPECT_EQ(level.getValue({0}, 0), 1.0) << "never stored, still the default";
    EXPECT_EQ(mode.getValue(), 2);
    EXPECT_EQ(label.getValue(), "text");
    EXPECT_EQ(bytes.getValue({0}, 0), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(grid.getValue({0, 1}, 0), 7);
    EXPECT_EQ(levelSeen.calls, 1);
    EXPECT_EQ(levelSeen.lastState, Database::Recalling);
    EXPECT_EQ(db.getLastChange(), 0u) << "a recall never asks for an automatic save";
}

TEST_F(DatabaseTest, RecordWithoutEntriesNotifiesNobody)
{
    db.save();
    CountingObserver seen;
    count.addObserver(&seen);
    db.recall();
    EXPECT_EQ(seen.calls, 0);
}

// Whatever the stored text, the reader takes whole records up to the first damage and nothing
// after it; every parameter ends up either with its saved value or with the one it had.
TEST_F(DatabaseTest, DamagedImageKeepsEveryRecordAfterTheDamageUntouched)
{
    count.setValue(3L);
    level.setValue({0}, 0.25, 0);
    level.setValue({2}, 42.0, 0);
    mode.setValue(1L);
    bytes.setValue({0}, {0xab, 0xcd}, 0);
    grid.setValue({1, 0}, 11L, 0);
    db.save();
    const std::string image = Blob::m_data;

    auto restoredCount = [&](const std::string& text)
    {
        for (Parameter* p : std::initializer_list<Parameter*>{&count, &level, &mode, &label, &bytes, &grid})
            p->reset(SkipNotify);
        Blob::m_data = text;
        Blob b;
        int whole = 0;
        bool stopped = false;
        for (Parameter* p : std::initializer_list<Parameter*>{&count, &level, &mode, &label, &bytes, &grid})
        {
            p->DeSerialize(b);
            stopped = stopped || !b.good();
            if (!stopped)
                ++whole;
        }
        // Restored or untouched, never something in between.
        EXPECT_TRUE(count.getValue() == 3 || count.getValue() == 0) << count.getValue() << " " << text;
        const bool levelWhole = level.getValue({0}, 0) == 0.25 && level.getValue({2}, 0) == 42.0;
        const bool levelUntouched = level.getValue({0}, 0) == 1.0 && level.getValue({2}, 0) == 1.0;
        EXPECT_TRUE(levelWhole || levelUntouched);
        EXPECT_TRUE(mode.getValue() == 1 || mode.getValue() == 0) << mode.getValue() << " " << text;
        const auto bl = bytes.getValue({0}, 0);
        EXPECT_TRUE(bl == (std::vector<uint8_t>{0xab, 0xcd}) || bl.empty());
        EXPECT_TRUE(grid.getValue({1, 0}, 0) == 11 || grid.getValue({1, 0}, 0) == -1);
        return whole;
    };

    EXPECT_EQ(restoredCount(image), 6);
    int previous = 0;
    for (size_t cut = 0; cut < image.size(); ++cut)
    {
        const int whole = restoredCount(image.substr(0, cut));
        EXPECT_GE(whole, previous) << "cut at " << cut;
        previous = whole;
    }
    for (size_t at = 0; at < image.size(); ++at)
    {
        std::string damaged = image;
        damaged[at] = 'z';
        const int whole = restoredCount(damaged);
        EXPECT_LT(whole, 6) << "damage at " << at << " went unnoticed";
    }
}

TEST_F(DatabaseTest, ForeignRecordsAreNotTaken)
{
    const std::string images[] = {
        "5\t1\n0\t3\n",           // another id
        "4\t2\n0\t3\n",           // more entries than the parameter has indices
        "4\t1\n3\t3\n",           // an index outside the dimensions
        "4\t1\n0,0\t3\n",         // a key of other dimensions
        "4\t1\n255\t3\n",         // a key no index can have
        "4\t1\n0\t99999999999\n", // a value beyond 32 bits
        "4\t-1\n",
    };
    for (const auto& text : images)
    {
        count.setValue(8L);
        Blob::m_data = text;
        Blob b;
        count.DeSerialize(b);
        EXPECT_EQ(count.getValue(), 8) << text;
        EXPECT_FALSE(b.good()) << text;
    }
}

TEST_F(DatabaseTest, OnlyPersistentChangesAreStampedForTheAutomaticSave)
{
    advanceMs(1234);
    volatileValue.setValue(1L);
    EXPECT_EQ(db.getLastChange(), 0u);
    count.setValue(2L);
    EXPECT_EQ(db.getLastChange(), 1234u);
    db.save();
    EXPECT_EQ(db.getLastChange(), 0u);
}

TEST_F(DatabaseTest, ResetLeavesParametersThatAreNotResettable)
{
    level.setValue({0}, 5.0, 0);
    count.setValue(2L);
    db.reset();
    EXPECT_EQ(level.getValue({0}, 0), 5.0);
    EXPECT_EQ(count.getValue(), 0);
}

TEST_F(DatabaseTest, InitializeBroadcastsEveryValueButEvents)
{
    CountingObserver seenValue, seenEvent;
    count.addObserver(&seenValue);
    trigger.addObserver(&seenEvent);
    db.initialize();
    EXPECT_EQ(seenValue.calls, 1);
    EXPECT_EQ(seenValue.lastState, Database::Initializing);
    EXPECT_EQ(seenEvent.calls, 0);
    EXPECT_EQ(db.getState(), Database::Idle);
}

TEST_F(DatabaseTest, LookupOfAnUnknownIdChangesNothing)
{
    const size_t n = db.size();
    EXPECT_EQ(db.lookup(99), nullptr);
    EXPECT_EQ(db.size(), n);
    EXPECT_EQ(db.lookup(7), &level);
}

TEST_F(DatabaseTest, HelpersReachParametersById)
{
    DbUtil::setIntParameter(4, 6);
    DbUtil::setDoubleParameter(ParamDesc{7, {2}}, 3.5, 0);
    DbUtil::setMnemonicParameterMnemonic(ParamDesc{8, {0}}, "BREak");
    DbUtil::setStringParameter(9, "x");
    EXPECT_EQ(count.getValue(), 6);
    EXPECT_EQ(DbUtil::getDoubleParameter(ParamDesc{7, {2}}), 3.5);
    EXPECT_EQ(DbUtil::getMnemonicParameterValue(8), 2);
    EXPECT_EQ(DbUtil::getMnemonicParameterMnemonic(ParamDesc{8, {0}}), "BRE");
    EXPECT_EQ(DbUtil::getStringParameter(ParamDesc{9, {0}}), "x");
}

TEST_F(DatabaseTest, HelpersOnAWrongIdOrKindDoNothingWhenAssertionsAreOff)
{
    StmAssert::bEnable = false;
    DbUtil::setIntParameter(99, 1);
    DbUtil::setIntParameter(7, 1);
    DbUtil::setEventParameter(4);
    EXPECT_TRUE(std::isnan(DbUtil::getDoubleParameter(4)));
    EXPECT_EQ(DbUtil::getStringParameter(99, {0}), "");
    EXPECT_EQ(level.getValue({0}, 0), 1.0);
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("parameter 99 not registered"), std::string::npos) << trace;
    EXPECT_NE(trace.find("parameter 7 of another kind"), std::string::npos) << trace;
}

TEST_F(DatabaseTest, HelperOnAWrongKindStops)
{
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    EXPECT_EXIT(
        {
            Sim::schedule(Sim::nowNs() + 1'000'000ull,
                          [] { Sim::reset(Sim::ResetCause::IndependentWatchdog); });
            DbUtil::setMnemonicParameterValue(4, 1);
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus),
        "Assert: .*registered parameter of the expected kind");
}

TEST_F(DatabaseTest, RegisteringAnIdTwiceStops)
{
    restartBoard(true);
    Sim::Uart::setSink(stderr);
    IntParameter twin{4, {1}, 0, 0, 0};
    EXPECT_EXIT(
        {
            Sim::schedule(Sim::nowNs() + 1'000'000ull,
                          [] { Sim::reset(Sim::ResetCause::IndependentWatchdog); });
            db.add(&twin, false, false);
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus),
        "Database::add.*m_data.find\\(pParameter->getId\\(\\)\\) == m_data.end\\(\\)");
}
} // namespace
