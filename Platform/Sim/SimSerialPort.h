// The simulated board's serial port towards the host: a pseudo-terminal that any serial terminal,
// pyserial or a VISA ASRL resource opens.
//
// The supervising process creates it once, so its path stays the same across firmware resets;
// each firmware process inherits the master side and attaches to it. Bytes from the host are
// handed to a receiver in order and in bounded amounts (a slow receiver holds the host back, as a
// device that does not take its packets would); bytes to the host never block the firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Sim::SerialPort
{
struct Port
{
    int masterFd = -1;
    std::string path;     // the terminal a host opens (/dev/pts/N)
    std::string linkPath; // the stable name that points to it, empty when none
};

// Opens a pseudo-terminal in raw mode and, when linkPath is not empty, points linkPath at it
// (replacing an old link). Returns a port with masterFd -1 and the reason in error on failure.
Port create(const std::string& linkPath, std::string& error);
// Removes the link if it still points at this port, and closes it.
void destroy(Port& port);

// --- the firmware process's side --------------------------------------------------------------
// Called on a host thread with the bytes that arrived; returns how many it took (0: full, try
// again after wakeReader()).
using Receiver = std::function<size_t(const uint8_t* data, size_t length)>;
// Starts the reader thread on an inherited master side.
void attach(int masterFd, Receiver receiver);
// Stops the reader thread.
void detach();
// Tells the reader that the receiver has room again.
void wakeReader();

enum class SendResult : uint8_t
{
    Sent,      // all bytes were taken
    Busy,      // the host has not taken earlier bytes yet; nothing was taken
    NoListener // no host has the port open; the bytes were dropped
};
// Sends without blocking: either all bytes or none.
SendResult send(const uint8_t* data, size_t length);
// Whether a host has the terminal open.
bool hostConnected();
// Hosts that closed the terminal after sending, each seen off with what was left for it dropped
// (counted per firmware process).
uint64_t hangUps();
} // namespace Sim::SerialPort
