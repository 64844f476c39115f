#include "At24.h"

#include "BaseSystem/WatchdogTimer.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalTick.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint16_t kDeviceAddress = BoardMap::Eeprom::kAddress;
constexpr uint32_t kTransferTimeoutMs = 100;
constexpr uint32_t kWriteCycleMs = 10;
constexpr uint32_t kReadyTrials = 20;
constexpr uint32_t kReadyTimeoutMs = 500;

uint16_t deviceAddress(uint8_t index)
{
    return static_cast<uint16_t>(kDeviceAddress + (index << 1));
}

// A transfer that would run past the end of the memory would wrap to address 0 and overwrite
// the settings there.
bool fits(uint16_t address, size_t length)
{
    return size_t(address) + length <= AT24_SIZE;
}

// Long writes block the main loop for hundreds of milliseconds.
void refreshWatchdog()
{
    WatchdogTimer::Refresh();
}
} // namespace

bool at24_isConnected(uint8_t index)
{
    return HAL_I2C_IsDeviceReady(&hi2c1, deviceAddress(index), kReadyTrials, kReadyTimeoutMs) == HAL_OK;
}

bool at24_write(uint8_t index, uint16_t address, const uint8_t* data, size_t length, uint32_t timeoutMs)
{
    if (!fits(address, length) || (!data && length))
        return false;
    if (length == 0)
        return true;
    const uint32_t start = HAL_GetTick();
    for (;;)
    {
        refreshWatchdog();
        const size_t chunk = std::min<size_t>(length, AT24_PAGE_SIZE - (address % AT24_PAGE_SIZE));
        if (HAL_I2C_Mem_Write(&hi2c1, deviceAddress(index), address, I2C_MEMADD_SIZE_16BIT, data,
                              static_cast<uint16_t>(chunk), kTransferTimeoutMs) != HAL_OK)
            return false;
        HAL_Delay(kWriteCycleMs);
        length -= chunk;
        if (length == 0)
            return true;
        address = static_cast<uint16_t>(address + chunk);
        data += chunk;
        if (HAL_GetTick() - start >= timeoutMs)
            return false;
    }
}

bool at24_read(uint8_t index, uint16_t address, uint8_t* data, size_t length, uint32_t timeoutMs)
{
    refreshWatchdog();
    if (!fits(address, length) || (!data && length))
        return false;
    return HAL_I2C_Mem_Read(&hi2c1, deviceAddress(index), address, I2C_MEMADD_SIZE_16BIT, data,
                            static_cast<uint16_t>(length), timeoutMs) == HAL_OK;
}

bool at24_erase(uint8_t index, uint16_t address, size_t length, uint32_t timeoutMs)
{
    uint8_t blank[32];
    std::memset(blank, 0xFF, sizeof blank);
    if (!fits(address, length))
        return false;
    while (length > 0)
    {
        const size_t chunk = std::min(length, sizeof blank);
        if (!at24_write(index, address, blank, chunk, timeoutMs))
            return false;
        address = static_cast<uint16_t>(address + chunk);
        length -= chunk;
    }
    return true;
}
