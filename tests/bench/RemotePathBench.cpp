// Cost of one program message through the whole remote path of the started instrument: the CDC
// receive handler, the command queue, a main-loop pass with the real command table, the trace at
// its default level, and the reply through the transmit FIFO to the endpoint. The simulated board
// runs on the manual clock; the USB host that takes the replies works between messages, outside
// remotePathMessage(), so that only the firmware is counted (scripts/bench-remote.sh).
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/Usb.h"
#include "FreshFirmware.h"
#include "MessageMix.h"
#include "SimBoard.h"
#include "SimEeprom.h"
#include "SimRelayBoard.h"
#include "UsbTestHost.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Every allocation of the program is counted: an idle main-loop pass must make none.
namespace
{
std::atomic<uint64_t> g_allocations{0};
}
__attribute__((noinline)) void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{
using BenchMix::kMix;
using BenchMix::kMixSize;
constexpr uint64_t kPassNs = 1'000'000; // one main-loop pass per millisecond tick
size_t g_startHeapBytes = 0;            // what start-up left on the heap (firmware and board)

// The started instrument on a fresh board, its trace going nowhere (still formatted and sent).
UsbTestHost& startedInstrument()
{
    static UsbTestHost* host = []
    {
        const size_t heapBefore = mallinfo2().uordblks;
        Sim::Eeprom::reset();
        restartFirmwareState(Sim::BoardConfig{}, nullptr, false);
        Sim::RelayBoard::reset();
        startInstrument();
        g_startHeapBytes = mallinfo2().uordblks - heapBefore;
        auto* usb = new UsbTestHost(kPassNs);
        if (!usb->attach())
            std::fprintf(stderr, "USB host did not attach\n");
        for (int i = 0; i < 10; ++i)
        {
            mainLoopPass();
            Sim::advanceNs(kPassNs);
        }
        usb->takeCdc();
        return usb;
    }();
    return *host;
}

// What callgrind counts: one message from its arrival to its reply in the endpoint.
__attribute__((noinline)) void remotePathMessage(char* line, int length)
{
    Usb::handleReceiveCdc(line, length);
    mainLoopPass();
}

size_t runMix(UsbTestHost& usb)
{
    size_t replyBytes = 0;
    for (const char* message : kMix)
    {
        char line[64];
        const size_t length = std::strlen(message);
        std::memcpy(line, message, length);
        remotePathMessage(line, static_cast<int>(length));
        Sim::advanceNs(kPassNs); // the host takes the reply
        replyBytes += usb.takeCdc().size();
    }
    return replyBytes;
}

void BM_RemotePathMix(benchmark::State& state)
{
    UsbTestHost& usb = startedInstrument();
    size_t bytes = 0;
    for (auto _ : state)
        bytes += runMix(usb);
    state.counters["messages"] = benchmark::Counter(static_cast<double>(state.iterations() * kMixSize));
    state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_RemotePathMix)->Unit(benchmark::kMicrosecond);
// A fixed count for callgrind: 100 passes over the mix, 1200 messages.
BENCHMARK(BM_RemotePathMix)->Name("BM_RemotePathMixFixed")->Iterations(100)->Unit(benchmark::kMicrosecond);

// Passes of the idle instrument (nothing queued, nothing to draw): what each costs and allocates,
// and the heap that start-up left in use (host sizes, the simulated board's share included).
void BM_IdlePass(benchmark::State& state)
{
    startedInstrument();
    for (int i = 0; i < 100; ++i) // the screen settles
    {
        mainLoopPass();
        Sim::advanceNs(kPassNs);
    }
    const uint64_t before = g_allocations.load();
    for (auto _ : state)
    {
        mainLoopPass();
        Sim::advanceNs(kPassNs);
    }
    state.counters["allocations_per_pass"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["start_heap_bytes"] = static_cast<double>(g_startHeapBytes);
}
BENCHMARK(BM_IdlePass)->Iterations(1000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
