// I2C buses of the simulated board. A device model attached at an address sees each
// transaction as the chip would: the bytes written after its address, or a read request.
#pragma once

#include "HalI2c.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace Sim::I2c
{
struct Device
{
    // Does the device acknowledge its address now?
    std::function<bool()> acknowledges;
    // A write transaction: every byte after the address byte. False: a byte was not acknowledged.
    std::function<bool(const std::vector<uint8_t>& bytes)> write;
    // A combined transaction: `pointer` bytes written, then a repeated start and `n` bytes read.
    std::function<bool(const std::vector<uint8_t>& pointer, uint8_t* out, size_t n)> read;
};

// Attaches a device at an 8-bit address (R/W bit clear); a device without functions unplugs it.
void attach(Peripheral bus, uint8_t address8, Device device);
void detach(Peripheral bus, uint8_t address8);
} // namespace Sim::I2c
