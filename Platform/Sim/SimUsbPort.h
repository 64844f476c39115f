// The simulated board's USB device controller seen from the cable: what a host controller does
// on the bus, one packet at a time. Safe from any thread.
//
// The controller behaves like the OTG peripheral: an OUT packet is taken only while the endpoint
// is armed and its receive slot is free, otherwise the host gets NAK and must retry (a packet the
// firmware cannot take yet waits on the host side, nothing is lost); an IN token gets the packet
// the firmware has loaded, or NAK. The firmware side runs when OTG_FS_IRQn is served.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Sim::UsbPort
{
inline constexpr size_t kMaxPacket = 64;

enum class Handshake : uint8_t
{
    Ack,
    Nak,
    Stall,
    NoDevice, // not attached, or the endpoint is not open (no answer on the bus)
};

// Whether the firmware has connected the pull-up.
bool attached();
// The address the firmware set (0 after a bus reset).
uint8_t address();
// Maximum packet size of an open endpoint (address with direction bit), 0 when closed.
uint16_t maxPacketSize(uint8_t epAddr);

// Signals a bus reset: endpoints close, address 0, the firmware's reset callback runs.
void busReset();
// A SETUP packet to endpoint 0; always taken by an attached device.
Handshake setup(const uint8_t packet[8]);
// An OUT data packet of at most kMaxPacket bytes (0: zero-length packet).
Handshake out(uint8_t epNum, const uint8_t* data, size_t length);
// An IN token; on Ack, packet holds `length` bytes (0: zero-length packet).
Handshake in(uint8_t epNum, uint8_t* packet, size_t& length);

// Every change that may turn a NAK into an ACK counts up; host threads wait for it.
uint64_t changeCount();
// Waits until changeCount() differs from seen, or the timeout passes.
void waitForChange(uint64_t seen, std::chrono::milliseconds timeout);
// Wakes every waiter (for shutdown).
void wakeAll();

// Back to a powered-off controller (a fresh firmware start in tests).
void resetModel();
} // namespace Sim::UsbPort
