#include "SimSpi.h"
#include "BoardMap.h"
#include "HalSpi.h"
#include "SimBoard.h"
#include "SimIli9341.h"
#include "SimRelayBoard.h"

#include <map>

namespace
{
// A transmit DMA transfer under way: the stream reads memory as the bytes leave, so the frames
// reach the device at the end, from what the buffer holds then.
struct DmaTransfer
{
    bool running = false;
    bool complete = false; // waits for the stream's interrupt to report it
    SPI_HandleTypeDef* handle = nullptr;
};

struct Bus
{
    bool initialised = false;
    SPI_InitTypeDef config;
    Sim::Spi::Receiver receiver;
    Sim::Spi::BlockReceiver blockReceiver;
    uint64_t frames = 0;
    DmaTransfer dma;
};

std::map<Peripheral, Bus>& rawBuses()
{
    static std::map<Peripheral, Bus> b;
    return b;
}

std::map<Peripheral, Bus>& buses()
{
    // The devices soldered to the board's buses.
    static const bool wired = (Sim::RelayBoard::attach(), Sim::Ili9341::attach(), true);
    (void)wired;
    return rawBuses();
}

bool isSpi(Peripheral p)
{
    return p == Peripheral::SPI1 || p == Peripheral::SPI2;
}

// SPI1 is clocked from APB2 (72 MHz), SPI2 from APB1 (36 MHz).
uint64_t busClockHz(Peripheral p)
{
    return p == Peripheral::SPI2 ? 36'000'000 : 72'000'000;
}

// The DMA stream wired to a bus's transmit request.
struct TxStream
{
    Peripheral bus;
    Peripheral stream;
    IRQn_Type irq;
};
constexpr TxStream kTxStreams[] = {
    {BoardMap::Display::kSpi, BoardMap::Display::kTxDma.instance, BoardMap::Display::kTxDma.irq},
};

const TxStream* txStream(Peripheral bus)
{
    for (const TxStream& s : kTxStreams)
        if (s.bus == bus)
            return &s;
    return nullptr;
}

uint64_t transferNs(const Bus& bus, Peripheral p, uint32_t units)
{
    const unsigned bits = bus.config.DataSize == SpiDataSize::Bits16 ? 16 : 8;
    return uint64_t(units) * bits * bus.config.BaudRatePrescaler * 1'000'000'000u / busClockHz(p);
}

void sendFrames(Bus& bus, const uint8_t* data, uint16_t size)
{
    const bool wide = bus.config.DataSize == SpiDataSize::Bits16;
    if (!wide && bus.blockReceiver)
    {
        bus.frames += size;
        bus.blockReceiver(data, size, bus.config);
        return;
    }
    for (uint16_t i = 0; i < size; ++i)
    {
        Sim::Spi::Frame f;
        f.bits = wide ? 16 : 8;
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
}

// The time a blocking transfer takes. Transfers are short (a byte takes well under a microsecond):
// in real time the core spins through them on the host clock, in fast and manual mode the clock
// moves on at once; neither gives the host thread away as a long wait does.
void busyFor(uint64_t ns)
{
    if (Sim::config().timeMode != Sim::TimeMode::RealTime)
    {
        Sim::advanceNs(ns);
        return;
    }
    constexpr uint64_t kSpinLimitNs = 50'000;
    if (ns > kSpinLimitNs)
    {
        Sim::waitUntilNs(Sim::nowNs() + ns);
        return;
    }
    const uint64_t end = Sim::nowNs() + ns;
    while (Sim::nowNs() < end)
    {
    }
}

void resetTransfers()
{
    for (auto& [p, bus] : rawBuses())
        bus.dma = DmaTransfer{};
}
[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetTransfers), true);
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
    if (bus.dma.running)
        return HAL_BUSY;
    sendFrames(bus, data, size);
    busyFor(transferNs(bus, hspi->Instance, size));
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit_DMA(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size)
{
    Sim::serviceInterrupts();
    if (!hspi || !isSpi(hspi->Instance) || !data || size == 0)
        return HAL_ERROR;
    const TxStream* stream = txStream(hspi->Instance);
    Bus& bus = buses()[hspi->Instance];
    if (!bus.initialised || !bus.config.Master || !stream || !hspi->hdmatx ||
        hspi->hdmatx->Instance != stream->stream || hspi->hdmatx->Init.Direction != DMA_MEMORY_TO_PERIPH)
        return HAL_ERROR;
    if (bus.dma.running)
        return HAL_BUSY;
    bus.dma.running = true;
    bus.dma.handle = hspi;
    const Peripheral p = hspi->Instance;
    const IRQn_Type irq = stream->irq;
    Sim::schedule(Sim::nowNs() + transferNs(bus, p, size),
                  [p, irq, data, size]
                  {
                      Bus& b = rawBuses()[p];
                      if (!b.dma.running)
                          return;
                      sendFrames(b, data, size);
                      b.dma.running = false;
                      b.dma.complete = true;
                      Sim::raiseIrq(irq);
                  });
    return HAL_OK;
}

namespace Sim::Spi
{
void attach(Peripheral bus, Receiver receiver)
{
    attach(bus, std::move(receiver), nullptr);
}
void attach(Peripheral bus, Receiver receiver, BlockReceiver blockReceiver)
{
    Bus& b = rawBuses()[bus];
    b.receiver = std::move(receiver);
    b.blockReceiver = std::move(blockReceiver);
}
uint64_t framesSent(Peripheral bus)
{
    return rawBuses()[bus].frames;
}
bool serveDmaInterrupt(DMA_HandleTypeDef* hdma)
{
    for (auto& [p, bus] : rawBuses())
        if (bus.dma.handle && bus.dma.handle->hdmatx == hdma)
        {
            if (bus.dma.complete)
            {
                bus.dma.complete = false;
                HAL_SPI_TxCpltCallback(bus.dma.handle);
            }
            return true;
        }
    return false;
}
} // namespace Sim::Spi
