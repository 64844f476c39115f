#include "BaseSystem/BoardServicesStart.h"
#include "BaseSystem/Scratchpad.h"
#include "BaseSystem/StmAssert.h"
#include "BoardPeripherals.h"
#include "FirmwareTest.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "HalRtc.h"
#include "SimBoard.h"
#include "SimSupervisor.h"
#include "SimUart.h"

#include <fstream>
#include <sstream>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
class SupervisorTest : public FirmwareTest
{
protected:
    Sim::SupervisorConfig configFor(std::function<void()> firmware)
    {
        Sim::SupervisorConfig config;
        config.board.stateDir = stateDir().string();
        config.board.timeMode = Sim::TimeMode::Fast;
        config.firmware = std::move(firmware);
        config.log = m_log = std::tmpfile();
        return config;
    }
    std::string log()
    {
        std::string text;
        std::rewind(m_log);
        for (int c; (c = std::fgetc(m_log)) != EOF;)
            text.push_back(static_cast<char>(c));
        return text;
    }
    void TearDown() override
    {
        if (m_log)
            std::fclose(m_log);
        FirmwareTest::TearDown();
    }
    FILE* m_log = nullptr;
};

// A firmware that counts its starts in a backup register and ends the way the test asks.
void countingFirmware(unsigned resetsBeforeExit, int exitStatus, bool bootloaderAtFirst)
{
    const uint32_t starts = Sim::backupRegister(19) + 1;
    Sim::setBackupRegister(19, starts);
    if (starts <= resetsBeforeExit)
    {
        if (bootloaderAtFirst && starts == 1)
        {
            GPIO_InitTypeDef pin;
            pin.Pin = GPIO_PIN_9;
            pin.Mode = GpioMode::OutputPushPull;
            HAL_GPIO_Init(GPIOB, &pin);
            HAL_GPIO_WritePin(GPIOB, GPIO_PIN_9, GPIO_PIN_SET);
        }
        Hal::systemReset();
    }
    std::fflush(nullptr);
    _exit(exitStatus);
}

TEST_F(SupervisorTest, StartsTheFirmwareAgainAfterEveryResetWithTheBackupDomainKept)
{
    std::vector<Sim::ResetCause> causes;
    auto config = configFor([] { countingFirmware(3, 0, false); });
    config.onReset = [&](Sim::ResetCause cause, unsigned) { causes.push_back(cause); };
    const Sim::SupervisorResult result = Sim::runSupervised(config);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.starts, 4u);
    EXPECT_EQ(result.resets, 3u);
    EXPECT_EQ(causes, std::vector<Sim::ResetCause>(3, Sim::ResetCause::Software));
    restartBoard(true);
    EXPECT_EQ(Sim::backupRegister(19), 4u); // survived three resets
}

TEST_F(SupervisorTest, OtherExitStatusEndsSupervision)
{
    const Sim::SupervisorResult result = Sim::runSupervised(configFor([] { countingFirmware(0, 3, false); }));
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.starts, 1u);
}

TEST_F(SupervisorTest, ResetWithBootRequestHighEntersTheBootloaderAndSaysSo)
{
    std::vector<Sim::ResetCause> causes;
    auto config = configFor([] { countingFirmware(1, 0, true); });
    config.onReset = [&](Sim::ResetCause cause, unsigned) { causes.push_back(cause); };
    const Sim::SupervisorResult result = Sim::runSupervised(config);
    EXPECT_EQ(result.starts, 2u);
    EXPECT_EQ(result.bootloaderEntries, 1u);
    EXPECT_EQ(causes, std::vector<Sim::ResetCause>{Sim::ResetCause::Bootloader});
    EXPECT_NE(log().find("entered the bootloader; starting the firmware again"), std::string::npos) << log();
}

TEST_F(SupervisorTest, StoppedFirmwareIsResetByTheWatchdogAndTheNextStartReportsTheFault)
{
    const std::string traceFile = (stateDir() / "trace.txt").string();
    std::vector<Sim::ResetCause> causes;
    auto config = configFor(
        [this, traceFile]
        {
            restartBoard(true); // the firmware's RAM as after a reset
            Sim::Uart::setSink(std::fopen(traceFile.c_str(), "a"));
            MX_IWDG_Init();
            StartBoardServices();
            const uint32_t start = ScratchpadReadNumber(15, 1) + 1;
            ScratchpadWriteNumber(15, start);
            if (start == 1)
                _Error_Handler(10);
            std::fflush(nullptr);
            _exit(0);
        });
    config.onReset = [&](Sim::ResetCause cause, unsigned) { causes.push_back(cause); };
    const Sim::SupervisorResult result = Sim::runSupervised(config);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(causes, std::vector<Sim::ResetCause>{Sim::ResetCause::IndependentWatchdog});
    std::stringstream trace;
    trace << std::ifstream(traceFile).rdbuf();
    const std::string out = trace.str();
    const size_t second = out.find("Restart:  1,   ,   \x1b[1;31mError: 0x000a\x1b[0m\r\n\n");
    EXPECT_NE(out.find("Error_Handler (0x000a)"), std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_LT(out.find("Restart:  0,   \r\n"), second);
}

TEST_F(SupervisorTest, TemporaryStateFolderWhenNoneIsGiven)
{
    auto config = configFor([] { countingFirmware(2, 0, false); });
    config.board.stateDir.clear();
    const Sim::SupervisorResult result = Sim::runSupervised(config);
    EXPECT_EQ(result.starts, 3u); // the backup register counted across starts
}
} // namespace
