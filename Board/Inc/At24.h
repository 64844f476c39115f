// Driver of the AT24C256 serial EEPROM on I2C1: 32 KiB, 64-byte pages, 16-bit addresses.
// Every function reports success as a boolean; callers trace their own messages.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t AT24_SIZE = 32768;
inline constexpr uint32_t AT24_PAGE_SIZE = 64;

bool at24_isConnected(uint8_t index);
// Page-split write with a write-cycle wait after each page; false on a bus error, or when the
// timeout (ms, counted from the start) ran out before the last page.
bool at24_write(uint8_t index, uint16_t address, const uint8_t* data, size_t length, uint32_t timeoutMs);
bool at24_read(uint8_t index, uint16_t address, uint8_t* data, size_t length, uint32_t timeoutMs);
// Fills with 0xFF in chunks of 32 bytes, the timeout counted per chunk.
bool at24_erase(uint8_t index, uint16_t address, size_t length, uint32_t timeoutMs);
