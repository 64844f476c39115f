#include "SimI2c.h"
#include "HalI2c.h"
#include "SimBoard.h"
#include "SimEeprom.h"
#include "SimTouch.h"

#include <cstdio>
#include <deque>
#include <map>

namespace
{
struct Bus
{
    bool initialised = false;
    uint32_t clockHz = 100000;
    std::map<uint8_t, Sim::I2c::Device> devices;
    const char* transfer = nullptr; // the transaction on the wire now
    uint8_t transferAddress = 0;
    bool transferBroken = false; // the peripheral was re-initialised under it
};

constexpr size_t kMaxViolations = 100;
std::deque<Sim::I2c::Violation> g_violations;

void recordViolation(const std::string& what)
{
    if (g_violations.size() >= kMaxViolations)
        g_violations.pop_front();
    g_violations.push_back({Sim::nowNs(), what});
}

std::map<Peripheral, Bus>& rawBuses()
{
    static std::map<Peripheral, Bus> b;
    return b;
}

std::map<Peripheral, Bus>& buses()
{
    // The devices soldered to the board's buses.
    static const bool wired = (Sim::Eeprom::attachToBus(), Sim::Touch::attachToBus(), true);
    (void)wired;
    return rawBuses();
}

void resetBuses()
{
    for (auto& [peripheral, bus] : rawBuses())
    {
        bus.transfer = nullptr;
        bus.transferBroken = false;
    }
    g_violations.clear();
}
[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetBuses), true);

// Marks the bus busy for one transaction; a second one started meanwhile (from an interrupt) is
// refused.
class Transfer
{
public:
    Transfer(Bus& bus, const char* what, uint16_t devAddress) : m_bus(bus)
    {
        if (bus.transfer)
        {
            char text[160];
            std::snprintf(text, sizeof text, "%s at 0x%02x started while %s at 0x%02x was on the bus", what,
                          devAddress & 0xFE, bus.transfer, bus.transferAddress);
            recordViolation(text);
            return;
        }
        m_owner = true;
        bus.transfer = what;
        bus.transferAddress = static_cast<uint8_t>(devAddress & 0xFE);
        bus.transferBroken = false;
    }
    ~Transfer()
    {
        if (m_owner)
            m_bus.transfer = nullptr;
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // False when the bus was busy: the caller returns HAL_BUSY.
    bool owned() const { return m_owner; }
    bool broken() const { return m_bus.transferBroken; }

private:
    Bus& m_bus;
    bool m_owner = false;
};

// Time on the wire: 9 clocks per byte plus start and stop.
void spendBusTime(const Bus& bus, size_t bytes)
{
    const uint64_t clocks = bytes * 9 + 2;
    Sim::waitUntilNs(Sim::nowNs() + clocks * 1'000'000'000u / (bus.clockHz ? bus.clockHz : 100000));
}

Bus* readyBus(I2C_HandleTypeDef* hi2c)
{
    if (!hi2c || hi2c->Instance != Peripheral::I2C1)
        return nullptr;
    Bus& bus = buses()[hi2c->Instance];
    return bus.initialised ? &bus : nullptr;
}

Sim::I2c::Device* deviceAt(Bus& bus, uint16_t devAddress)
{
    auto it = bus.devices.find(static_cast<uint8_t>(devAddress & 0xFE));
    if (it == bus.devices.end() || !it->second.acknowledges || !it->second.acknowledges())
        return nullptr;
    return &it->second;
}

void pushAddress(std::vector<uint8_t>& bytes, uint16_t memAddress, uint16_t memAddSize)
{
    if (memAddSize == I2C_MEMADD_SIZE_16BIT)
        bytes.push_back(static_cast<uint8_t>(memAddress >> 8));
    bytes.push_back(static_cast<uint8_t>(memAddress));
}
} // namespace

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c)
{
    Sim::serviceInterrupts();
    if (!hi2c || hi2c->Instance != Peripheral::I2C1 || hi2c->Init.ClockSpeed == 0 ||
        hi2c->Init.ClockSpeed > 400000)
        return HAL_ERROR;
    Bus& bus = buses()[hi2c->Instance];
    if (bus.transfer)
    {
        recordViolation(std::string("the peripheral was re-initialised during ") + bus.transfer);
        bus.transferBroken = true;
    }
    bus.initialised = true;
    bus.clockHz = hi2c->Init.ClockSpeed;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint32_t trials,
                                        uint32_t timeoutMs)
{
    Sim::serviceInterrupts();
    Bus* bus = readyBus(hi2c);
    if (!bus)
        return HAL_ERROR;
    Transfer transfer(*bus, "an address probe", devAddress);
    if (!transfer.owned())
        return HAL_BUSY;
    const uint64_t deadline = Sim::nowNs() + uint64_t(timeoutMs) * 1'000'000u;
    for (uint32_t t = 0; t < trials; ++t)
    {
        spendBusTime(*bus, 1);
        if (transfer.broken())
            return HAL_ERROR;
        if (deviceAt(*bus, devAddress))
            return HAL_OK;
        if (Sim::nowNs() >= deadline)
            return HAL_TIMEOUT;
    }
    return HAL_ERROR;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint16_t memAddress,
                                    uint16_t memAddSize, const uint8_t* data, uint16_t size, uint32_t)
{
    Sim::serviceInterrupts();
    Bus* bus = readyBus(hi2c);
    if (!bus || (!data && size) ||
        (memAddSize != I2C_MEMADD_SIZE_8BIT && memAddSize != I2C_MEMADD_SIZE_16BIT))
        return HAL_ERROR;
    Transfer transfer(*bus, "a write", devAddress);
    if (!transfer.owned())
        return HAL_BUSY;
    std::vector<uint8_t> bytes;
    pushAddress(bytes, memAddress, memAddSize);
    bytes.insert(bytes.end(), data, data + size);
    spendBusTime(*bus, bytes.size() + 1);
    if (transfer.broken())
        return HAL_ERROR;
    Sim::I2c::Device* dev = deviceAt(*bus, devAddress);
    if (!dev || !dev->write || !dev->write(bytes))
        return HAL_ERROR;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint16_t memAddress,
                                   uint16_t memAddSize, uint8_t* data, uint16_t size, uint32_t)
{
    Sim::serviceInterrupts();
    Bus* bus = readyBus(hi2c);
    if (!bus || (!data && size) ||
        (memAddSize != I2C_MEMADD_SIZE_8BIT && memAddSize != I2C_MEMADD_SIZE_16BIT))
        return HAL_ERROR;
    Transfer transfer(*bus, "a read", devAddress);
    if (!transfer.owned())
        return HAL_BUSY;
    std::vector<uint8_t> pointer;
    pushAddress(pointer, memAddress, memAddSize);
    spendBusTime(*bus, pointer.size() + 2 + size);
    if (transfer.broken())
        return HAL_ERROR;
    Sim::I2c::Device* dev = deviceAt(*bus, devAddress);
    if (!dev || !dev->read || !dev->read(pointer, data, size))
        return HAL_ERROR;
    return HAL_OK;
}

namespace Sim::I2c
{
void attach(Peripheral bus, uint8_t address8, Device device)
{
    rawBuses()[bus].devices[address8 & 0xFE] = std::move(device);
}
void detach(Peripheral bus, uint8_t address8)
{
    rawBuses()[bus].devices.erase(address8 & 0xFE);
}

std::vector<Violation> violations()
{
    return {g_violations.begin(), g_violations.end()};
}

void clearViolations()
{
    g_violations.clear();
}
} // namespace Sim::I2c
