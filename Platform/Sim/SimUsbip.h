// The USB/IP server of the simulated board: exports the USB device (bus id 1-1) so that a Linux
// host can `usbip attach` it and bind its own drivers, and so that tests reach it with real USB
// host software. One imported connection at a time; device lists are answered meanwhile.
//
// What one client may hold is bounded, so that no client can exhaust the host or keep the device
// from the next one: a request beyond kMaxPending or kMaxBuffered is answered at once with
// -ENOMEM (nothing of it is kept), a request for more than kMaxTransfer ends the connection, and
// connections beyond kMaxConnections are closed as soon as they are accepted.
#pragma once

#include <cstdint>
#include <string>

namespace Sim::Usbip
{
inline constexpr int kDefaultPort = 3240;
inline constexpr const char* kBusId = "1-1";

inline constexpr uint32_t kMaxTransfer = 16u << 20; // bytes one request may carry or ask for
inline constexpr size_t kMaxPending = 256;          // requests of one client under way
inline constexpr size_t kMaxBuffered = 32u << 20;   // bytes those requests carry or ask for
inline constexpr size_t kMaxConnections = 16;       // open at once, imported or not
// A client must send its operation request, and take each reply, within this time.
inline constexpr int kClientTimeoutMs = 10'000;

// Opens the listening socket (in the supervising process, so it outlives firmware resets).
// Returns -1 with the reason in error on failure.
int openListener(const std::string& bindAddress, int port, std::string& error);
// Serves the listening socket on threads of the firmware process.
void start(int listenFd);
void stop();

} // namespace Sim::Usbip
