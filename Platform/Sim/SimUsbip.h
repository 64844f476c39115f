// The USB/IP server of the simulated board: exports the USB device (bus id 1-1) so that a Linux
// host can `usbip attach` it and bind its own drivers, and so that tests reach it with real USB
// host software. One imported connection at a time; device lists are answered meanwhile.
#pragma once

#include <cstdint>
#include <string>

namespace Sim::Usbip
{
inline constexpr int kDefaultPort = 3240;
inline constexpr const char* kBusId = "1-1";

// Opens the listening socket (in the supervising process, so it outlives firmware resets).
// Returns -1 with the reason in error on failure.
int openListener(const std::string& bindAddress, int port, std::string& error);
// Serves the listening socket on threads of the firmware process.
void start(int listenFd);
void stop();

} // namespace Sim::Usbip
