// The whole instrument on the simulated board: relay hardware, EEPROM, database and command table,
// driven through a parser as a remote channel would.
#pragma once

#include "Application/AppDatabase.h"
#include "Application/HwSettings.h"
#include "Application/Instrument.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/System.h"
#include "BoardPeripherals.h"
#include "FirmwareTest.h"
#include "SimEeprom.h"
#include "SimRelayBoard.h"

#include <memory>
#include <string>
#include <vector>

class InstrumentTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        powerUp();
    }

    // A fresh start: RAM state gone, EEPROM and relays (latching) as they were.
    void powerUp()
    {
        restartBoard(true);
        HWSETTINGS::initialize();
        Sim::RelayBoard::clearLogs();
        m_commands = &Instrument::build();
        m_parser = std::make_unique<ScpiParser>();
        m_startCoils = takeCoils();
    }

    std::string send(const std::string& message)
    {
        const auto reply = m_parser->parse(
            *m_commands, ByteView(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
        return std::string(reply.begin(), reply.end());
    }

    // Coil pulses the relay board saw since the last call (decade relays and the bypass relay).
    static int takeCoils()
    {
        const int n = static_cast<int>(Sim::RelayBoard::coilLog().size());
        Sim::RelayBoard::clearLogs();
        return n;
    }
    // Decade relays that changed state since the last clearing of the logs.
    static int decadeMoves()
    {
        int n = 0;
        for (const auto& m : Sim::RelayBoard::moveLog())
            n += m.group != Sim::RelayBoard::kBypass;
        return n;
    }

    std::string nextError() { return Error::Next(); }

    Commands* m_commands = nullptr;
    int m_startCoils = 0; // coil pulses during the start
    std::unique_ptr<ScpiParser> m_parser;
};
