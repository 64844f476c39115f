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

// Wires a device to the bus (replacing an earlier one); nullptr unplugs it.
void attach(Peripheral bus, Receiver receiver);
// Frames sent on the bus since the board started (for statistics), by DMA too.
uint64_t framesSent(Peripheral bus);
// The stream interrupt of a bus's transmit DMA: reports a finished transfer to the firmware.
// False when hdma serves no SPI bus.
bool serveDmaInterrupt(DMA_HandleTypeDef* hdma);
} // namespace Sim::Spi
