#include "SimSpi.h"
#include "HalSpi.h"
#include "SimBoard.h"
#include "SimRelayBoard.h"

#include <map>

namespace
{
struct Bus
{
    bool initialised = false;
    SPI_InitTypeDef config;
    Sim::Spi::Receiver receiver;
    uint64_t frames = 0;
};

std::map<Peripheral, Bus>& rawBuses()
{
    static std::map<Peripheral, Bus> b;
    return b;
}

std::map<Peripheral, Bus>& buses()
{
    // The devices soldered to the board's buses.
    static const bool wired = (Sim::RelayBoard::attach(), true);
    (void)wired;
    return rawBuses();
}

bool isSpi(Peripheral p)
{
    return p == Peripheral::SPI1 || p == Peripheral::SPI2;
}

constexpr uint64_t kBusClockHz = 72'000'000;
} // namespace

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi)
{
    Sim::serviceInterrupts();
    if (!hspi || !isSpi(hspi->Instance))
        return HAL_ERROR;
    const uint16_t p = hspi->Init.BaudRatePrescaler;
    if (p < 2 || p > 256 || (p & (p - 1)) != 0)
        return HAL_ERROR;
    Bus& bus = buses()[hspi->Instance];
    bus.initialised = true;
    bus.config = hspi->Init;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size, uint32_t)
{
    Sim::serviceInterrupts();
    if (!hspi || !isSpi(hspi->Instance) || (!data && size))
        return HAL_ERROR;
    Bus& bus = buses()[hspi->Instance];
    // The peripheral works with the configuration it was initialised with, not the handle's.
    if (!bus.initialised || !bus.config.Master)
        return HAL_ERROR;
    const bool wide = bus.config.DataSize == SpiDataSize::Bits16;
    const unsigned bits = wide ? 16 : 8;
    for (uint16_t i = 0; i < size; ++i)
    {
        Sim::Spi::Frame f;
        f.bits = bits;
        f.config = bus.config;
        if (wide)
        {
            uint16_t w;
            __builtin_memcpy(&w, data + 2 * i, 2);
            f.value = w;
        }
        else
        {
            f.value = data[i];
        }
        ++bus.frames;
        if (bus.receiver)
            bus.receiver(f);
    }
    const uint64_t ns = uint64_t(size) * bits * bus.config.BaudRatePrescaler * 1'000'000'000u / kBusClockHz;
    Sim::waitUntilNs(Sim::nowNs() + ns);
    return HAL_OK;
}

namespace Sim::Spi
{
void attach(Peripheral bus, Receiver receiver)
{
    rawBuses()[bus].receiver = std::move(receiver);
}
uint64_t framesSent(Peripheral bus)
{
    return rawBuses()[bus].frames;
}
} // namespace Sim::Spi
