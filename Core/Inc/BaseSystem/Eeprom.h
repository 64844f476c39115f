// The EEPROM's address map and the one sequential stream through which the settings record and
// the adjustment data are written and read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace EEPROM
{
inline constexpr uint16_t computeUserStorageAddr()
{
    return 0x0000;
}
inline constexpr uint16_t computeReservedStorageAddr()
{
    return 0x6000;
}
inline constexpr uint16_t computeAdjustmentDataStorageAddr()
{
    return 0x6100;
}
// Marks the user storage as empty (written little-endian at its start).
inline constexpr uint32_t invalidCode()
{
    return 0xDEADDEADu;
}

// Only one stream is open at a time. A write stream closes itself once it has written its
// declared size; a failed transfer closes it too, so the next open can succeed.
class Stream
{
public:
    static bool OpenWrite(uint16_t address, size_t size, bool erase);
    static bool OpenRead(uint16_t address);
    static bool Write(const void* data, size_t length);
    static bool Read(void* data, size_t length);
    static bool Close();
    static bool isOpen() { return m_open; }

private:
    static bool m_open;
    static bool m_writing;
    static uint16_t m_Address;
    static size_t m_size;
    static size_t m_processed;
};
} // namespace EEPROM

// Writes the empty marker over the settings record; false also when the device does not answer.
bool invalidateUserStorage();
