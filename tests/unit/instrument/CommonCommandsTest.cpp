#include "BaseSystem/CMD.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/SerialNumber.h"
#include "FirmwareTest.h"

namespace
{
class CommonCommands : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        Error::clear();
    }
    static long query(Error::Info (*f)(const ParameterList*, const CMD::Suffixes&, const CMD::Args&,
                                       std::any&))
    {
        std::any r;
        EXPECT_EQ(f(nullptr, {0}, {}, r).code, 0);
        return std::any_cast<long>(r);
    }
    static void set(Error::Info (*f)(const ParameterList*, const CMD::Suffixes&, const CMD::Args&), long n)
    {
        EXPECT_EQ(f(nullptr, {0}, {std::any(n)}).code, 0);
    }
};

TEST_F(CommonCommands, MasksKeepTheirRegistersWidth)
{
    set(CMD::setEse, 256);
    EXPECT_EQ(query(CMD::readEse), 0);
    set(CMD::setSre, 0x1FF);
    EXPECT_EQ(query(CMD::readSre), 0xFF);
    set(CMD::setOperEnable, 65536);
    EXPECT_EQ(query(CMD::readOperEnable), 0);
    set(CMD::setDevEnable, 3);
    EXPECT_EQ(CMD::statusPreset(nullptr, {0}, {}).code, 0);
    EXPECT_EQ(query(CMD::readDevEnable), 3) << "a preset changes nothing";
    set(CMD::setDevPtr, 0x70001);
    EXPECT_EQ(query(CMD::readDevPtr), 1);
}

TEST_F(CommonCommands, OperationCompleteIsReadOnceAndSurvivesClearStatus)
{
    EXPECT_EQ(CMD::setOpc(nullptr, {0}, {}).code, 0);
    EXPECT_EQ(CMD::clearStatus(nullptr, {0}, {}).code, 0);
    EXPECT_EQ(ScpiStatus::Esr.value, 1);
    EXPECT_EQ(query(CMD::readEsr), 1);
    EXPECT_EQ(query(CMD::readEsr), 0);
    EXPECT_EQ(query(CMD::readOpc), 1);
}

TEST_F(CommonCommands, ErrorQueueCommands)
{
    for (int i = 0; i < 20; ++i)
        Error::Signal({Error::SyntaxError, std::to_string(i)});
    EXPECT_EQ(query(CMD::systErrCount), 11);
    std::any r;
    CMD::clearStatus(nullptr, {0}, {});
    CMD::systErrNext(nullptr, {0}, {}, r);
    EXPECT_EQ(std::any_cast<std::string>(r), "0,\"No error\"");
}

TEST_F(CommonCommands, IdentificationIsNameSerialAndVersion)
{
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    std::any r;
    CMD::getIdn(nullptr, {0}, {}, r);
    EXPECT_EQ(std::any_cast<std::string>(r), std::string("VELIR-") + serial + ",1.4.2");
}
} // namespace
