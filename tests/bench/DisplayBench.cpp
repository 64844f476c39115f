// What the display costs: bytes on the display's SPI bus and simulated time (the bus at 18 MHz
// with its DMA transfers) for a full-screen fill, a line of text, and seven-segment updates (a
// full draw and a change of one digit), measured on the ILI9341 model. Host time per operation
// is Google Benchmark's own figure.
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/PowerOnState.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "Fonts.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "LcdDraw.h"
#include "SimBoard.h"
#include "SimGpio.h"
#include "SimSpi.h"
#include "SimUart.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

namespace
{
void setUpDisplay()
{
    Sim::configure(Sim::BoardConfig{}); // manual clock: it moves only by what the firmware waits
    Sim::Gpio::resetPins();
    Sim::Uart::setSink(nullptr);
    MX_USART3_UART_Init();
    PowerOnState::restoreAll();
    for (const BoardMap::Pin& pin : {BoardMap::Display::kChipSelect, BoardMap::Display::kReset,
                                     BoardMap::Display::kDataCommand, BoardMap::Display::kBacklight})
    {
        GPIO_InitTypeDef init;
        init.Pin = pin.mask();
        init.Mode = GpioMode::OutputPushPull;
        HAL_GPIO_Init(pin.port, &init);
    }
    MX_SPI2_Init();
    HAL_NVIC_EnableIRQ(BoardMap::Display::kTxDma.irq);
    Touchscreen::init();
}

// Runs op in every iteration, prepare (not measured) before it, and reports the bytes and the
// simulated time of op.
void measure(benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& op)
{
    setUpDisplay();
    uint64_t bytes = 0, ns = 0, runs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        prepare();
        const uint64_t b0 = Sim::Spi::framesSent(BoardMap::Display::kSpi);
        const uint64_t t0 = Sim::nowNs();
        state.ResumeTiming();
        op();
        state.PauseTiming();
        bytes += Sim::Spi::framesSent(BoardMap::Display::kSpi) - b0;
        ns += Sim::nowNs() - t0;
        ++runs;
        state.ResumeTiming();
    }
    state.counters["spi_bytes"] = static_cast<double>(bytes) / static_cast<double>(runs);
    state.counters["sim_ms"] = static_cast<double>(ns) / static_cast<double>(runs) / 1e6;
}

void fullScreenFill(benchmark::State& state)
{
    uint16_t colour = 0;
    measure(
        state, [] {}, [&colour] { LCD_Fill_Color(colour += 0x0841); });
}

void textLine(benchmark::State& state)
{
    // 19 characters of the button font across the screen, as a label draws them.
    measure(
        state, [] {},
        []
        {
            Touchscreen::FontCache font(&Font_NotoMono16x25);
            Touchscreen::ColorCache fg(0xFFFF);
            Touchscreen::BgColorCache bg(0x0000);
            Touchscreen::writeString({0, 100, 320, 133}, "Resistance 1.234 k", Touchscreen::MiddleLeft);
        });
}

Touchscreen::Draw7NumberDesc g_readout;

void resetReadout()
{
    g_readout = Touchscreen::Draw7NumberDesc{};
    g_readout.x = 4;
    g_readout.y = 80;
    g_readout.thickness = 4;
    std::strcpy(g_readout.format, "% 8.3f");
}

void sevenSegmentFull(benchmark::State& state)
{
    // The main screen's readout drawn whole: "1234.567" with thickness 4.
    measure(state, resetReadout, [] { Touchscreen::draw7Number(1234.567, g_readout); });
}

void sevenSegmentOneDigit(benchmark::State& state)
{
    // The readout after a 1 mOhm step: only the segments of the last digit that change.
    measure(
        state,
        []
        {
            resetReadout();
            Touchscreen::draw7Number(1234.567, g_readout);
        },
        [] { Touchscreen::draw7Number(1234.568, g_readout); });
}
} // namespace

BENCHMARK(fullScreenFill)->Iterations(20);
BENCHMARK(textLine)->Iterations(50);
BENCHMARK(sevenSegmentFull)->Iterations(20);
BENCHMARK(sevenSegmentOneDigit)->Iterations(50);

BENCHMARK_MAIN();
