// Model of the AT24C256 serial EEPROM on I2C1 (address 0xA0): 32 KiB in 64-byte pages, a write
// cycle during which the chip does not acknowledge, a page buffer that wraps inside its page,
// and contents kept in <state>/eeprom.bin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sim::Eeprom
{
inline constexpr size_t kSize = 32768;
inline constexpr size_t kPageSize = 64;
inline constexpr uint8_t kAddress8 = 0xA0;

// One write transaction as the chip saw it: the addressed byte and the data bytes received.
struct WriteRecord
{
    uint16_t address = 0;
    size_t length = 0;
    uint64_t timeNs = 0;
};

// Factory-fresh chip (all 0xFF), present, no faults, empty log; the state folder's file is
// read again on next use.
void reset();

// Fault settings: an absent chip acknowledges nothing; failTransfers(n, after) lets `after` data
// transactions pass and then refuses n (n < 0: all of them until cleared with 0). Address
// probes still answer.
void setPresent(bool present);
void failTransfers(int count, int after = 0);
// Write cycle time (the datasheet's maximum is 5 ms).
void setWriteCycleNs(uint64_t ns);

std::vector<uint8_t> read(size_t address, size_t length);
// Writes bytes directly into the array (as a programmer would), bypassing the bus.
void poke(size_t address, const std::vector<uint8_t>& bytes);
bool busy();

const std::vector<WriteRecord>& writeLog();
void clearWriteLog();

// Wires the chip to I2C1; called by the bus when the board comes up.
void attachToBus();
} // namespace Sim::Eeprom
