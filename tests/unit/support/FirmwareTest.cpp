#include "FirmwareTest.h"

#include "FreshFirmware.h"

#include "SimEeprom.h"
#include "SimRelayBoard.h"
#include "SimUart.h"

#include <unistd.h>

void FirmwareTest::SetUp()
{
    m_config = Sim::BoardConfig{};
    // A fresh board: blank EEPROM, every relay open.
    Sim::Eeprom::reset();
    restartBoard(false);
    Sim::RelayBoard::reset();
}

void FirmwareTest::TearDown()
{
    Sim::setResetHandler(nullptr);
    Sim::Uart::setCapture(false);
    Sim::Uart::setSink(stderr);
    if (!m_stateDir.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all(m_stateDir, ec);
    }
}

const std::filesystem::path& FirmwareTest::stateDir()
{
    if (m_stateDir.empty())
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_stateDir =
            std::filesystem::temp_directory_path() /
            ("velir-test-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_stateDir);
        std::filesystem::create_directories(m_stateDir);
    }
    return m_stateDir;
}

void FirmwareTest::restartBoard(bool withStateDir)
{
    m_config.stateDir = withStateDir ? stateDir().string() : std::string();
    restartFirmwareState(m_config, nullptr, true);
}

std::string FirmwareTest::takeTrace()
{
    return Sim::Uart::takeCaptured();
}

void FirmwareTest::advanceMs(double ms)
{
    Sim::advanceNs(static_cast<uint64_t>(ms * 1e6));
}
