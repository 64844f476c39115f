#include "InstrumentFixture.h"

#include "Application/ParseTable.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "SimBoard.h"
#include "SimUart.h"

#include <cstring>

namespace
{
class SettingsStorage : public InstrumentTest
{
protected:
    static uint32_t word(size_t address)
    {
        const auto b = Sim::Eeprom::read(address, 4);
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    static void putWord(size_t address, uint32_t v)
    {
        Sim::Eeprom::poke(address, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    }
    size_t savesSoFar() const { return Sim::Eeprom::writeLog().size(); }
};

TEST_F(SettingsStorage, SavedSettingsAreBackAfterAFreshStart)
{
    send("SOUR:RES 1234.5;RES:SWIT:MODE BRE;:SYST:SLE:TIME 600");
    send("*SAV");
    EXPECT_EQ(word(0), 11u);
    const uint32_t length = word(4);
    const auto image = Sim::Eeprom::read(8, length);
    EXPECT_EQ(std::string(image.begin(), image.end()).rfind("4\t0\n", 0), 0u) << "id order, autosave first";

    powerUp();
    const std::string trace = takeTrace();
    EXPECT_EQ(trace.find("Database storage"), std::string::npos) << trace;
    takeCoils();
    EXPECT_EQ(send("SOUR:RES?"), "1234.5\n");
    EXPECT_EQ(send("SOUR:RES:SWIT:MODE?"), "BRE\n");
    EXPECT_EQ(send("SYST:SLE:TIME?"), "600\n");
    send("SOUR:RES 1234.5");
    EXPECT_EQ(takeCoils(), 0) << "the relays kept the recalled setting";
}

// Six significant digits would bring 1234567.8 back as 1234570: 2.2 ohms more at the terminals.
TEST_F(SettingsStorage, EveryDigitOfTheResistanceSurvivesAStart)
{
    for (const char* setting : {"1234567.8", "9999999.9", "100000.1"})
    {
        send(std::string("SOUR:RES ") + setting + ";*SAV");
        const std::string before = send("SOUR:RES?;ACT?");
        powerUp();
        EXPECT_EQ(send("SOUR:RES?;ACT?"), before) << setting;
    }
}

TEST_F(SettingsStorage, FreshEepromRunsOnDefaults)
{
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("Database storage has wrong version"), std::string::npos) << trace;
    EXPECT_EQ(send("SOUR:RES?"), "1000.0\n");
}

TEST_F(SettingsStorage, RecordOfTheMaximumLengthIsIgnored)
{
    send("SOUR:RES 2000;*SAV");
    putWord(4, 0x20000);
    powerUp();
    EXPECT_NE(takeTrace().find("Database storage has wrong version"), std::string::npos);
    EXPECT_EQ(send("SOUR:RES?"), "1000.0\n");
}

TEST_F(SettingsStorage, FactoryPresetMarksTheRecordEmptyAndRestarts)
{
    send("SOUR:RES 2000;*SAV");
    EXPECT_EXIT(
        {
            Sim::schedule(Sim::nowNs() + 60'000'000'000ull, [] { std::_Exit(1); });
            send("SYST:FPR");
        },
        ::testing::ExitedWithCode(Sim::kResetExitStatus), "");
    Sim::Eeprom::reset(); // read the cells the restarted board left in the state folder
    powerUp();
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("Database storage is empty"), std::string::npos) << trace;
    EXPECT_EQ(word(0), 0xDEADDEADu);
    EXPECT_EQ(send("SOUR:RES?"), "1000.0\n");
}

// A damaged record never stops the start: what can be read is taken, the rest keeps its default.
TEST_F(SettingsStorage, TruncatedOrCorruptedRecordNeverStopsTheStart)
{
    send("SOUR:RES 4321;RES:SWIT:MODE MAKE;:SYST:ASAV OFF;*SAV");
    const uint32_t length = word(4);
    const auto record = Sim::Eeprom::read(0, 8 + length);
    auto check = [&](const char* what, size_t at)
    {
        powerUp();
        const std::string r = send("SOUR:RES?");
        EXPECT_TRUE(r == "4321.0\n" || r == "1000.0\n") << what << at << ": " << r;
        const std::string m = send("SOUR:RES:SWIT:MODE?");
        EXPECT_TRUE(m == "MAKE\n" || m == "NORM\n") << what << at << ": " << m;
    };
    for (size_t cut = 0; cut < length; ++cut)
    {
        Sim::Eeprom::poke(0, record);
        putWord(4, static_cast<uint32_t>(cut));
        check("cut at ", cut);
    }
    for (size_t at = 8; at < record.size(); ++at)
    {
        auto damaged = record;
        damaged[at] = static_cast<uint8_t>(at * 37);
        Sim::Eeprom::poke(0, damaged);
        check("damage at ", at);
    }
}

// A well-formed record may still hold a value no parameter could take: that value is refused, its
// parameter keeps the default, and the rest of the record is recalled.
TEST_F(SettingsStorage, StoredValuesOutsideTheirRangeAreRefusedAtRecall)
{
    struct Case
    {
        const char* from;
        const char* to;
        const char* resistance;
        const char* mode;
    };
    const Case cases[] = {
        {"\t4321\n", "\tnan\n", "1000.0", "MAKE"},      {"\t4321\n", "\tinf\n", "1000.0", "MAKE"},
        {"\t4321\n", "\t-inf\n", "1000.0", "MAKE"},     {"\t4321\n", "\t-1\n", "1000.0", "MAKE"},
        {"\t4321\n", "\t99999999\n", "1000.0", "MAKE"}, {"46\t1\n0\t1\n", "46\t1\n0\t7\n", "4321.0", "NORM"},
    };
    for (const auto& c : cases)
    {
        send("SOUR:RES 4321;RES:SWIT:MODE MAKE;*SAV");
        const auto bytes = Sim::Eeprom::read(8, word(4));
        std::string image(bytes.begin(), bytes.end());
        for (size_t at; (at = image.find(c.from)) != std::string::npos;)
            image.replace(at, std::strlen(c.from), c.to);
        putWord(4, static_cast<uint32_t>(image.size()));
        Sim::Eeprom::poke(8, std::vector<uint8_t>(image.begin(), image.end()));
        powerUp();
        const std::string trace = takeTrace();
        EXPECT_NE(trace.find("refused"), std::string::npos) << c.to << trace;
        EXPECT_EQ(send("SOUR:RES?"), std::string(c.resistance) + "\n") << c.to;
        EXPECT_EQ(send("SOUR:RES:SWIT:MODE?"), std::string(c.mode) + "\n") << c.to;
        EXPECT_NEAR(Sim::RelayBoard::resistance(), std::stod(send("SOUR:RES:ACT?")), 0.01) << c.to;
    }
}

// Every setting a user can make, its limits included, comes back without a refusal.
TEST_F(SettingsStorage, LimitsAndDefaultsAreNeverRefused)
{
    for (const char* limits : {"MIN", "MAX", "DEF"})
    {
        const std::string l = limits;
        send("SOUR:RES " + l + ";:SYST:SLE:TIME " + l + ";:SYST:SLE:ENAB OFF;:SYST:ASAV ON;*SAV");
        const std::string before = send("SOUR:RES?;:SYST:SLE:TIME?");
        takeTrace();
        powerUp();
        EXPECT_EQ(takeTrace().find("refused"), std::string::npos) << limits;
        EXPECT_EQ(send("SOUR:RES?;:SYST:SLE:TIME?"), before) << limits;
    }
}

TEST_F(SettingsStorage, AutosaveOnceFiveSecondsAfterTheLastChange)
{
    Sim::Eeprom::clearWriteLog();
    send("SOUR:RES 300");
    advanceMs(3000);
    send("SOUR:RES 400");
    advanceMs(5000);
    EXPECT_FALSE(Instrument::autosave()) << "5 s after the last change is not more than 5 s";
    advanceMs(1);
    EXPECT_TRUE(Instrument::autosave());
    const size_t writes = savesSoFar();
    EXPECT_GT(writes, 0u);
    advanceMs(10000);
    EXPECT_FALSE(Instrument::autosave()) << "one save per change";
    EXPECT_EQ(savesSoFar(), writes);

    send("*RCL");
    advanceMs(10000);
    EXPECT_FALSE(Instrument::autosave()) << "a recall is no change";

    send("SYST:ASAV OFF");
    advanceMs(10000);
    EXPECT_FALSE(Instrument::autosave());
    send("SOUR:RES 500");
    advanceMs(10000);
    EXPECT_FALSE(Instrument::autosave());
    EXPECT_EQ(savesSoFar(), writes);
}

TEST_F(SettingsStorage, RecallRestoresTheSavedResistance)
{
    send("SOUR:RES 2500;*SAV;:SOUR:RES 700");
    takeCoils();
    send("*RCL");
    EXPECT_EQ(send("SOUR:RES?"), "2500.0\n");
    EXPECT_GT(takeCoils(), 0);
}
} // namespace

namespace
{
// After any start the firmware reports what the terminals hold: the record may be older than the
// relays (a change within the 5 s before autosave, an open loop, a raw stage), so every start
// drives every relay to the recalled resistance.
TEST_F(SettingsStorage, EveryStartSwitchesTheRelaysToTheRecalledResistance)
{
    struct Case
    {
        const char* afterSave; // what happened to the relays after the record was written
        const char* what;
    };
    const Case cases[] = {
        {"", "relays as stored"},
        {"SOUR:RES:OPEN ON", "terminals opened"},
        {"SOUR:RES 1000000", "a change not saved yet"},
        {"SOUR:RES:STAG OFF,123", "a raw stage"},
        {"ADJ:LLO:CLOS ON", "long loop closed"},
    };
    for (const auto& c : cases)
    {
        send("SOUR:RES 100;*SAV");
        send(c.afterSave);
        powerUp();
        EXPECT_GE(m_startCoils, 48) << c.what;
        EXPECT_EQ(send("SOUR:RES?;RES:OPEN?;:ADJ:LLO:CLOS?"), "100.0,0,0\n") << c.what;
        EXPECT_NEAR(Sim::RelayBoard::resistance(), std::stod(send("SOUR:RES:ACT?")), 0.01) << c.what;
        advanceMs(10000);
        EXPECT_FALSE(Instrument::autosave()) << c.what << ": a start changes no setting";
        send("SOUR:RES 100");
        EXPECT_EQ(takeCoils(), 0) << c.what << ": the relays hold the request";
    }
}

TEST_F(SettingsStorage, StartWithoutARecordSwitchesTheRelaysToTheDefault)
{
    EXPECT_GE(m_startCoils, 48) << "fresh EEPROM";
    EXPECT_NEAR(Sim::RelayBoard::resistance(), 1000.0, 0.05);
}
} // namespace
