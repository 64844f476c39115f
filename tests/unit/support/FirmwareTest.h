// Base fixture: a freshly reset simulated board (manual clock, empty backup domain, captured
// trace) and the firmware's trace and scratchpad state back at their start values.
#pragma once

#include "SimBoard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class FirmwareTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A state folder of this test, created on first use and removed afterwards.
    const std::filesystem::path& stateDir();
    // Reconfigures the board (keeping what the state folder holds), as after a reset.
    void restartBoard(bool withStateDir = true);
    // Trace output since the last call.
    std::string takeTrace();
    void advanceMs(double ms);

    Sim::BoardConfig m_config;

private:
    std::filesystem::path m_stateDir;
};
