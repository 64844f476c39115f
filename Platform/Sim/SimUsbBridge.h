// The built-in USB host of the simulated board: enumerates the device like a PC, carries the
// serial port's bytes over the CDC function, and offers the USBTMC function as a raw SCPI socket
// (one line per message, as LAN instruments do): each line becomes a DEV_DEP_MSG_OUT transfer,
// and a REQUEST_DEV_DEP_MSG_IN is kept outstanding so that replies flow back as they appear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Sim::UsbBridge
{
inline constexpr int kDefaultScpiPort = 5025;
// Bytes of one line on the SCPI socket, its line feed included. A longer line is refused whole:
// the firmware gets its first part, which is far beyond what a command may hold, and then its
// end, and reports it as too long; nothing after the limit reaches it.
inline constexpr size_t kMaxScpiLine = 65536;

// Opens the SCPI socket's listener (in the supervising process). -1 with the reason on failure.
int openScpiListener(const std::string& bindAddress, int port, std::string& error);

// Starts the host on threads of the firmware process. scpiListenFd < 0: no SCPI socket;
// bridgeSerialPort: carry the serial port (attached by the caller) over the CDC function.
void start(int scpiListenFd, bool bridgeSerialPort);
void stop();

// The serial port's receiver while the bridge carries it: bytes go out as CDC bulk-OUT transfers.
size_t cdcReceive(const uint8_t* data, size_t length);

// Counters for benchmarks and the control API.
struct Stats
{
    uint64_t scpiMessages = 0;
    uint64_t scpiReplies = 0;
    uint64_t cdcBytesOut = 0;
    uint64_t cdcBytesIn = 0;
    bool enumerated = false;
};
Stats stats();
} // namespace Sim::UsbBridge
