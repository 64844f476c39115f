// TCP plumbing shared by the simulated board's socket front ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Sim::Socket
{
// The step at which opening a listener failed; errno still holds that step's reason.
enum class ListenFailure
{
    None,
    Socket,
    Address, // bindAddress is not an IPv4 address
    Listen,  // bind or listen
};

// Opens a listening IPv4 TCP socket (SO_REUSEADDR, backlog 8). Returns -1 on failure.
int openTcpListener(const std::string& bindAddress, int port, ListenFailure& failure);

// Sends all n bytes, retrying on EINTR and never raising SIGPIPE. False once the peer is gone.
bool sendAll(int fd, const uint8_t* p, size_t n);

} // namespace Sim::Socket
