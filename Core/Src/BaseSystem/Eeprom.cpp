#include "BaseSystem/Eeprom.h"

#include "At24.h"
#include "BaseSystem/PowerOnState.h"

namespace EEPROM
{
bool Stream::m_open = false;
bool Stream::m_writing = false;
uint16_t Stream::m_Address = 0;
size_t Stream::m_size = 0;
size_t Stream::m_processed = 0;

namespace
{
// No stream open, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Eeprom", [] { Stream::Close(); });
} // namespace

namespace
{
constexpr uint8_t kDevice = 0;
constexpr uint32_t kEraseTimeoutMs = 100;
constexpr uint32_t kTransferTimeoutMs = 1000;

// A write must stay inside the area it starts in: spilling over would destroy the next area
// (the settings record running into the adjustment data).
bool staysInArea(uint16_t address, size_t size)
{
    const size_t end = size_t(address) + size;
    const size_t limits[] = {computeReservedStorageAddr(), computeAdjustmentDataStorageAddr(), AT24_SIZE};
    for (size_t limit : limits)
        if (address < limit)
            return end <= limit;
    return false;
}
} // namespace

bool Stream::OpenWrite(uint16_t address, size_t size, bool erase)
{
    if (m_open || !staysInArea(address, size) || !at24_isConnected(kDevice))
        return false;
    m_Address = address;
    m_size = size;
    m_processed = 0;
    m_writing = true;
    m_open = true;
    if (erase && !at24_erase(kDevice, address, size, kEraseTimeoutMs))
    {
        Close();
        return false;
    }
    return true;
}

bool Stream::OpenRead(uint16_t address)
{
    if (m_open || !at24_isConnected(kDevice))
        return false;
    m_Address = address;
    m_size = 0;
    m_processed = 0;
    m_writing = false;
    m_open = true;
    return true;
}

bool Stream::Write(const void* data, size_t length)
{
    if (!m_open || !m_writing)
        return false;
    // Bytes beyond the declared size belong to someone else.
    if (length > m_size - m_processed ||
        !at24_write(kDevice, m_Address, static_cast<const uint8_t*>(data), length, kTransferTimeoutMs))
    {
        Close();
        return false;
    }
    m_processed += length;
    m_Address = static_cast<uint16_t>(m_Address + length);
    if (m_processed >= m_size)
        Close();
    return true;
}

bool Stream::Read(void* data, size_t length)
{
    if (!m_open || m_writing)
        return false;
    if (!at24_read(kDevice, m_Address, static_cast<uint8_t*>(data), length, kTransferTimeoutMs))
    {
        Close();
        return false;
    }
    m_Address = static_cast<uint16_t>(m_Address + length);
    return true;
}

bool Stream::Close()
{
    m_open = false;
    m_writing = false;
    return true;
}
} // namespace EEPROM

bool invalidateUserStorage()
{
    const uint32_t code = EEPROM::invalidCode();
    const uint8_t bytes[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
    if (!EEPROM::Stream::OpenWrite(EEPROM::computeUserStorageAddr(), sizeof bytes, false))
        return false;
    const bool ok = EEPROM::Stream::Write(bytes, sizeof bytes);
    EEPROM::Stream::Close();
    return ok;
}
