#include "SimI2c.h"
#include "HalI2c.h"
#include "SimBoard.h"
#include "SimEeprom.h"

#include <map>

namespace
{
struct Bus
{
    bool initialised = false;
    uint32_t clockHz = 100000;
    std::map<uint8_t, Sim::I2c::Device> devices;
};

std::map<Peripheral, Bus>& rawBuses()
{
    static std::map<Peripheral, Bus> b;
    return b;
}

std::map<Peripheral, Bus>& buses()
{
    // The devices soldered to the board's buses.
    static const bool wired = (Sim::Eeprom::attachToBus(), true);
    (void)wired;
    return rawBuses();
}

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
    const uint64_t deadline = Sim::nowNs() + uint64_t(timeoutMs) * 1'000'000u;
    for (uint32_t t = 0; t < trials; ++t)
    {
        spendBusTime(*bus, 1);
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
    std::vector<uint8_t> bytes;
    pushAddress(bytes, memAddress, memAddSize);
    bytes.insert(bytes.end(), data, data + size);
    spendBusTime(*bus, bytes.size() + 1);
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
    std::vector<uint8_t> pointer;
    pushAddress(pointer, memAddress, memAddSize);
    spendBusTime(*bus, pointer.size() + 2 + size);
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
} // namespace Sim::I2c
