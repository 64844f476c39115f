// The SCPI console of the front panel: POST /api/scpi sends one program message the way a host
// does, over the USBTMC function (through the built-in USB host's SCPI socket, the road a VISA
// client takes) or over the serial port (CDC), and answers with its reply and, when asked, what
// the error queue held after it.
//
// Where a reply ends is found with "*OPC?" sent behind the message: the channel answers in
// order, so the "1" that comes last is the console's own. The connection is opened for each
// message, so another client waits only while the console talks.
#pragma once

#include <string>

namespace Sim::ScpiConsole
{
struct Channels
{
    int scpiListenFd = -1;  // the SCPI socket's listener; -1: no USBTMC console
    std::string serialPort; // the serial port's terminal; empty: no CDC console
};

void registerRoutes(const Channels& channels);

// Whether a program message has a query in it (a '?' outside quoted text): only then does the
// instrument answer.
bool expectsReply(const std::string& message);
} // namespace Sim::ScpiConsole
