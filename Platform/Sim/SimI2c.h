// I2C buses of the simulated board. A device model attached at an address sees each
// transaction as the chip would: the bytes written after its address, or a read request.
//
// A transaction takes its time on the wire, during which interrupts are served. One that an
// interrupt starts on a bus already busy is refused (HAL_BUSY), as the peripheral's handle would
// refuse it, and a re-initialisation of the peripheral in that time breaks the transfer under way;
// both are recorded as violations.
#pragma once

#include "HalI2c.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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

struct Violation
{
    uint64_t timeNs = 0;
    std::string what;
};
// Violations since the board was configured (kept to the last 100).
std::vector<Violation> violations();
void clearViolations();
} // namespace Sim::I2c
