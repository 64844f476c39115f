// SPI buses of the simulated board: the device model wired to a bus receives every frame.
#pragma once

#include "HalSpi.h"

#include <functional>

namespace Sim::Spi
{
// One frame as it appears on the wires: `bits` data bits (8 or 16) in the order the bus sends
// them, with the bus's configuration at that moment.
struct Frame
{
    uint16_t value = 0;
    unsigned bits = 8;
    SPI_InitTypeDef config;
};
using Receiver = std::function<void(const Frame&)>;
// The 8-bit frames of one transfer at once, with the bus's configuration: no line can change
// within a transfer, so a device may look at its lines once for all of them.
using BlockReceiver = std::function<void(const uint8_t* bytes, size_t count, const SPI_InitTypeDef& config)>;

// Wires a device to the bus (replacing an earlier one); nullptr unplugs it.
void attach(Peripheral bus, Receiver receiver);
// The same for a device that takes 8-bit transfers whole (frames of other sizes still reach
// receiver one by one).
void attach(Peripheral bus, Receiver receiver, BlockReceiver blockReceiver);
// Frames sent on the bus since the board started (for statistics), by DMA too.
uint64_t framesSent(Peripheral bus);
// The stream interrupt of a bus's transmit DMA: reports a finished transfer to the firmware.
// False when hdma serves no SPI bus.
bool serveDmaInterrupt(DMA_HandleTypeDef* hdma);
} // namespace Sim::Spi
