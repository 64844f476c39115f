#include "BaseSystem/Eeprom.h"
#include "Application/Adjustment.h"
#include "At24.h"
#include "BoardPeripherals.h"
#include "FirmwareTest.h"
#include "SimEeprom.h"

#include <cstring>
#include <fstream>

using EEPROM::Stream;

namespace
{
std::vector<uint8_t> bytes(std::initializer_list<int> v)
{
    return {v.begin(), v.end()};
}

std::vector<uint8_t> counting(size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}
} // namespace

class EepromTest : public FirmwareTest
{
};

TEST_F(EepromTest, ChipWrapsAnUnsplitWriteInsideItsPageAndIsDeafDuringTheWriteCycle)
{
    const auto data = counting(10);
    ASSERT_EQ(HAL_I2C_Mem_Write(&hi2c1, 0xA0, 60, I2C_MEMADD_SIZE_16BIT, data.data(), 10, 100), HAL_OK);
    EXPECT_EQ(Sim::Eeprom::read(60, 4), bytes({1, 2, 3, 4}));
    EXPECT_EQ(Sim::Eeprom::read(0, 6), bytes({5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Sim::Eeprom::read(64, 1), bytes({0xFF}));

    uint8_t b = 0;
    EXPECT_NE(HAL_I2C_Mem_Read(&hi2c1, 0xA0, 0, I2C_MEMADD_SIZE_16BIT, &b, 1, 100), HAL_OK);
    EXPECT_FALSE(at24_isConnected(0)) << "20 probes take well under the 5 ms write cycle";
    advanceMs(5);
    EXPECT_TRUE(at24_isConnected(0));
}

TEST_F(EepromTest, DriverSplitsWritesAtPageBoundaries)
{
    const auto data = counting(10);
    ASSERT_TRUE(at24_write(0, 60, data.data(), data.size(), 1000));
    const auto& log = Sim::Eeprom::writeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].address, 60);
    EXPECT_EQ(log[0].length, 4u);
    EXPECT_EQ(log[1].address, 64);
    EXPECT_EQ(log[1].length, 6u);
    EXPECT_GE(log[1].timeNs - log[0].timeNs, 10'000'000u) << "write cycle wait between pages";
    EXPECT_EQ(Sim::Eeprom::read(60, 10), data);

    std::vector<uint8_t> back(10);
    ASSERT_TRUE(at24_read(0, 60, back.data(), back.size(), 100));
    EXPECT_EQ(back, data);
}

TEST_F(EepromTest, EraseFillsWithFFAndTransfersPastTheEndAreRefused)
{
    Sim::Eeprom::poke(100, counting(40));
    ASSERT_TRUE(at24_erase(0, 100, 40, 100));
    EXPECT_EQ(Sim::Eeprom::read(99, 42), std::vector<uint8_t>(42, 0xFF));

    // Would wrap to address 0 on the chip.
    const size_t writes = Sim::Eeprom::writeLog().size();
    uint8_t buf[32] = {};
    EXPECT_FALSE(at24_write(0, 0x7FF0, buf, sizeof buf, 1000));
    EXPECT_FALSE(at24_read(0, 0x7FF0, buf, sizeof buf, 1000));
    EXPECT_EQ(Sim::Eeprom::writeLog().size(), writes);
}

TEST_F(EepromTest, WriteStreamClosesItselfAfterItsDeclaredSize)
{
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(Stream::OpenWrite(0x100, 8, false));
    EXPECT_FALSE(Stream::OpenRead(0x100)) << "only one stream at a time";
    EXPECT_FALSE(Stream::OpenWrite(0x200, 4, false));
    EXPECT_TRUE(Stream::Write(four, 4));
    EXPECT_TRUE(Stream::isOpen());
    EXPECT_TRUE(Stream::Write(four, 4));
    EXPECT_FALSE(Stream::isOpen());
    EXPECT_FALSE(Stream::Write(four, 4));
    EXPECT_EQ(Sim::Eeprom::read(0x100, 8), bytes({1, 2, 3, 4, 1, 2, 3, 4}));

    ASSERT_TRUE(Stream::OpenRead(0x102));
    uint8_t got[4] = {};
    EXPECT_FALSE(Stream::Write(four, 4)) << "a read stream does not write";
    EXPECT_TRUE(Stream::Read(got, 2));
    EXPECT_TRUE(Stream::Read(got + 2, 2)) << "reads continue where the last one stopped";
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), bytes({3, 4, 1, 2}));
    EXPECT_TRUE(Stream::Close());
}

TEST_F(EepromTest, WriteStreamKeepsToItsSizeAndItsArea)
{
    const auto data = counting(16);
    ASSERT_TRUE(Stream::OpenWrite(0x100, 8, false));
    EXPECT_FALSE(Stream::Write(data.data(), 9)) << "bytes past the declared size";
    EXPECT_FALSE(Stream::isOpen());
    EXPECT_EQ(Sim::Eeprom::read(0x100, 1), bytes({0xFF}));

    // A settings record too long for its area would run into the adjustment data.
    EXPECT_FALSE(Stream::OpenWrite(EEPROM::computeUserStorageAddr(), 0x6001, false));
    EXPECT_FALSE(Stream::OpenWrite(EEPROM::computeAdjustmentDataStorageAddr(), 0x8000 - 0x6100 + 1, false));
    EXPECT_TRUE(Stream::OpenWrite(EEPROM::computeAdjustmentDataStorageAddr(), 2066, false));
    Stream::Close();
}

TEST_F(EepromTest, FailedTransferClosesTheStreamSoTheNextOpenSucceeds)
{
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(Stream::OpenWrite(0x100, 8, false));
    Sim::Eeprom::failTransfers(1);
    EXPECT_FALSE(Stream::Write(four, 4));
    EXPECT_FALSE(Stream::isOpen());
    ASSERT_TRUE(Stream::OpenRead(0x100));
    Sim::Eeprom::failTransfers(1);
    uint8_t got[4];
    EXPECT_FALSE(Stream::Read(got, 4));
    EXPECT_FALSE(Stream::isOpen());
    EXPECT_TRUE(Stream::OpenWrite(0x100, 4, true)) << "erase on open";
    EXPECT_TRUE(Stream::Write(four, 4));
}

TEST_F(EepromTest, InvalidateWritesTheEmptyMarker)
{
    Sim::Eeprom::poke(0, counting(8));
    EXPECT_TRUE(invalidateUserStorage());
    EXPECT_EQ(Sim::Eeprom::read(0, 8), bytes({0xAD, 0xDE, 0xAD, 0xDE, 5, 6, 7, 8}));
    EXPECT_FALSE(Stream::isOpen());
    Sim::Eeprom::setPresent(false);
    EXPECT_FALSE(invalidateUserStorage());
}

TEST_F(EepromTest, ContentsSurviveARestartInTheStateFolder)
{
    restartBoard(true);
    const auto data = counting(70);
    ASSERT_TRUE(Stream::OpenWrite(0x40, 70, false));
    ASSERT_TRUE(Stream::Write(data.data(), data.size()));
    advanceMs(10);
    restartBoard(true);
    std::vector<uint8_t> back(70);
    ASSERT_TRUE(Stream::OpenRead(0x40));
    ASSERT_TRUE(Stream::Read(back.data(), back.size()));
    EXPECT_EQ(back, data);

    std::ifstream file(stateDir() / "eeprom.bin", std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<size_t>(file.tellg()), Sim::Eeprom::kSize);
}

class AdjustmentStorageTest : public FirmwareTest
{
};

TEST_F(AdjustmentStorageTest, SavesTheVersionedRecordAndRecallsIt)
{
    ADJUSTMENT::setRelayResistance(0.031);
    ADJUSTMENT::setLongLoopResistance(0.6);
    ADJUSTMENT::setShortLoopResistance(0.15);
    ADJUSTMENT::setLongLoopStageResistance(499, 49.95);
    ADJUSTMENT::setShortLoopStageResistance(3, 0.4);
    ASSERT_NE(ADJUSTMENT::save(), 0);

    const uint16_t at = EEPROM::computeAdjustmentDataStorageAddr();
    const auto stored = Sim::Eeprom::read(at, 2066);
    EXPECT_EQ(stored[0], 9);
    EXPECT_EQ(stored[1], 0);
    double relay;
    std::memcpy(&relay, stored.data() + 2, 8);
    EXPECT_EQ(relay, 0.031);
    float stage;
    std::memcpy(&stage, stored.data() + 2 + 2024 + 3 * 4, 4);
    EXPECT_EQ(stage, 0.4f);
    EXPECT_EQ(Sim::Eeprom::read(at + 2066, 1), bytes({0xFF}));

    ADJUSTMENT::setDefaults();
    takeTrace();
    ASSERT_NE(ADJUSTMENT::recall(), 0);
    EXPECT_NE(takeTrace().find("Adjustment data recalled"), std::string::npos);
    EXPECT_EQ(ADJUSTMENT::getRelayResistance(), 0.031);
    EXPECT_EQ(ADJUSTMENT::getLongLoopResistance(), 0.6);
    EXPECT_EQ(ADJUSTMENT::getShortLoopResistance(), 0.15);
    EXPECT_EQ(ADJUSTMENT::getLongLoopStageResistance(499), static_cast<double>(49.95f));
    EXPECT_EQ(ADJUSTMENT::getShortLoopStageResistance(3), static_cast<double>(0.4f));
    EXPECT_EQ(ADJUSTMENT::getShortLoopStageResistance(2), -1.0);

    // Indices outside the tables touch nothing next to them.
    ADJUSTMENT::setShortLoopStageResistance(10, 7.0);
    ADJUSTMENT::setLongLoopStageResistance(-1, 7.0);
    EXPECT_EQ(ADJUSTMENT::getShortLoopStageResistance(10), -1.0);
    EXPECT_EQ(ADJUSTMENT::getLongLoopStageResistance(500), -1.0);
    EXPECT_EQ(ADJUSTMENT::getRelayResistance(), 0.031);
    EXPECT_EQ(ADJUSTMENT::getShortLoopStageResistance(9), -1.0);
}

TEST_F(AdjustmentStorageTest, RecallFailuresLeaveTheDefaultsInForce)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        const char* trace;
    };
    const Case cases[] = {
        {"absent", [] { Sim::Eeprom::setPresent(false); }, "Recalling adjustments: OpenRead failed"},
        {"fresh chip", [] {}, "Recalling adjustments: invalid version"},
        {"other version",
         [] {
             Sim::Eeprom::poke(EEPROM::computeAdjustmentDataStorageAddr(), {8, 0, 1, 2, 3});
         },
         "Recalling adjustments: invalid version"},
        {"record unreadable",
         []
         {
             Sim::Eeprom::poke(EEPROM::computeAdjustmentDataStorageAddr(), {9, 0, 1, 2, 3, 4, 5, 6, 7, 8});
             Sim::Eeprom::failTransfers(-1);
         },
         "Recalling adjustments: Read failed"},
        {"a record of no numbers",
         []
         {
             std::vector<uint8_t> record(2066, 0xFF);
             record[0] = 9;
             record[1] = 0;
             Sim::Eeprom::poke(EEPROM::computeAdjustmentDataStorageAddr(), record);
         },
         "Recalling adjustments: invalid data"},
        {"a value beyond its command's range",
         []
         {
             ADJUSTMENT::setShortLoopResistance(-1e300);
             ADJUSTMENT::save();
             Sim::advanceNs(10'000'000); // the write cycle
             ADJUSTMENT::setDefaults();
         },
         "Recalling adjustments: invalid data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sim::Eeprom::reset();
        c.arrange();
        ADJUSTMENT::setRelayResistance(1.0);
        takeTrace();
        EXPECT_EQ(ADJUSTMENT::recall(), 0);
        EXPECT_NE(takeTrace().find(c.trace), std::string::npos);
        EXPECT_EQ(ADJUSTMENT::getRelayResistance(), 0.025);
        EXPECT_EQ(ADJUSTMENT::getLongLoopResistance(), 0.582);
        EXPECT_EQ(ADJUSTMENT::getShortLoopResistance(), 0.139);
        EXPECT_EQ(ADJUSTMENT::getLongLoopStageResistance(0), -1.0);
        EXPECT_EQ(ADJUSTMENT::m_version, ADJUSTMENT::Version);
        EXPECT_FALSE(Stream::isOpen());
        Sim::Eeprom::failTransfers(0);
    }
}

TEST_F(AdjustmentStorageTest, RecordReadFailingAfterTheVersionKeepsNothingOfIt)
{
    ADJUSTMENT::setRelayResistance(0.05);
    ASSERT_NE(ADJUSTMENT::save(), 0);
    advanceMs(10);
    Sim::Eeprom::failTransfers(1, 1); // the version read passes, the record read does not
    takeTrace();
    EXPECT_EQ(ADJUSTMENT::recall(), 0);
    EXPECT_NE(takeTrace().find("Recalling adjustments: Read failed"), std::string::npos);
    EXPECT_EQ(ADJUSTMENT::getRelayResistance(), 0.025);
    EXPECT_FALSE(Stream::isOpen());
}

TEST_F(AdjustmentStorageTest, SaveReportsWhichStepFailed)
{
    // Erasing the 2066 bytes takes 65 transfers of 32 bytes; then the version, then the record.
    struct Case
    {
        bool present;
        int after;
        const char* trace;
    };
    const Case cases[] = {
        {false, 0, "Saving adjustments: OpenWrite failed"},
        {true, 10, "Saving adjustments: OpenWrite failed"},
        {true, 65, "Saving version: Write failed"},
        {true, 66, "Saving adjustments: Write failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after);
        Sim::Eeprom::reset();
        Sim::Eeprom::setPresent(c.present);
        Sim::Eeprom::failTransfers(1, c.after);
        takeTrace();
        EXPECT_EQ(ADJUSTMENT::save(), 0);
        EXPECT_NE(takeTrace().find(c.trace), std::string::npos);
        EXPECT_FALSE(Stream::isOpen());
        advanceMs(10);
    }
    Sim::Eeprom::reset();
    EXPECT_NE(ADJUSTMENT::save(), 0);
}
