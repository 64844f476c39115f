// Relay operations of typical resistance changes in each switching mode: coils pulsed (and how
// many of them hit a relay already in that state), latch cycles, and the time the relay
// hardware is busy (coil supply on, in simulated time).
#include "Application/HwSettings.h"
#include "BaseSystem/PowerOnState.h"
#include "BoardPeripherals.h"
#include "SimBoard.h"
#include "SimGpio.h"
#include "SimRelayBoard.h"
#include "SimUart.h"

#include <benchmark/benchmark.h>

namespace
{
struct Change
{
    const char* name;
    double from;
    double to;
};

constexpr Change kChanges[] = {
    {"0.1ohm_step", 100.0, 100.1},      {"short_loop_digit_1_to_2", 0.3, 0.4},
    {"carry_99.9_to_100", 99.9, 100.0}, {"loop_change_0.5_to_5", 0.5, 5.0},
    {"decade_1k_to_10k", 1e3, 1e4},     {"full_scale_to_zero", 1e7, 0.0},
};

void setUpBoard()
{
    Sim::configure(Sim::BoardConfig{});
    Sim::Gpio::resetPins();
    Sim::Uart::setSink(nullptr);
    MX_USART3_UART_Init();
    MX_SPI1_Init();
    MX_I2C1_Init();
    PowerOnState::restoreAll();
    HWSETTINGS::initialize();
    Sim::RelayBoard::reset();
}

void relayChange(benchmark::State& state)
{
    const Change& c = kChanges[state.range(0)];
    const auto mode = static_cast<HWSETTINGS::tSwitchingMode>(state.range(1));
    setUpBoard();
    HWSETTINGS::setSwitchingMode(mode);
    Sim::RelayBoard::Stats total{};
    uint64_t changes = 0;
    uint64_t moved = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        HWSETTINGS::setResistance(c.from, false);
        Sim::RelayBoard::clearLogs();
        state.ResumeTiming();
        HWSETTINGS::setResistance(c.to, false);
        state.PauseTiming();
        const auto s = Sim::RelayBoard::stats();
        total.coilPulses += s.coilPulses;
        total.redundantPulses += s.redundantPulses;
        total.latchCycles += s.latchCycles;
        total.supplyOnNs += s.supplyOnNs;
        moved += Sim::RelayBoard::moveLog().size();
        ++changes;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(changes ? changes : 1);
    state.SetLabel(c.name);
    state.counters["coils"] = static_cast<double>(total.coilPulses) / n;
    state.counters["redundant"] = static_cast<double>(total.redundantPulses) / n;
    state.counters["moved"] = static_cast<double>(moved) / n;
    state.counters["latches"] = static_cast<double>(total.latchCycles) / n;
    state.counters["busy_ms"] = static_cast<double>(total.supplyOnNs) / n / 1e6;
}
} // namespace

// Arguments: change index, switching mode (0 normal, 1 make, 2 break).
BENCHMARK(relayChange)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2}})->Iterations(20);

BENCHMARK_MAIN();
