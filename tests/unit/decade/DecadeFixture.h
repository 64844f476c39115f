// A freshly powered decade board with the relay hardware initialised.
#pragma once

#include "Application/HwSettings.h"
#include "FirmwareTest.h"
#include "SimRelayBoard.h"

#include <cmath>

class DecadeTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        HWSETTINGS::initialize();
        Sim::RelayBoard::clearLogs();
        takeTrace();
    }

    static bool everOpen(const std::vector<Sim::RelayBoard::Sample>& h)
    {
        for (const auto& s : h)
            if (std::isinf(s.ohms))
                return true;
        return false;
    }

    // Coil pulses of the last operation, as "group.relay+" (close) or "group.relay-" (open).
    static std::vector<std::string> pulses()
    {
        std::vector<std::string> out;
        for (const auto& p : Sim::RelayBoard::coilLog())
            out.push_back((p.group == Sim::RelayBoard::kBypass ? std::string("B") : std::to_string(p.group)) +
                          "." + std::to_string(p.relay) + (p.closing ? "+" : "-"));
        return out;
    }
};
