// The instrument built with its GUI parameters, and SCPI messages sent through a parser as a
// remote channel would.
#pragma once

#include "Application/HwSettings.h"
#include "Application/InitGui.h"
#include "Application/Instrument.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "FirmwareTest.h"

#include <memory>
#include <string>

class InstrumentTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        restartBoard(true);
        HWSETTINGS::initialize();
        m_commands = &Instrument::build(INITGUI::AddParameters);
        m_parser = std::make_unique<ScpiParser>();
    }

    std::string send(const std::string& message)
    {
        const auto reply = m_parser->parse(
            *m_commands, ByteView(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
        return std::string(reply.begin(), reply.end());
    }

    Commands* m_commands = nullptr;
    std::unique_ptr<ScpiParser> m_parser;
};
