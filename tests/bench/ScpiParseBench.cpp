// Parse-and-execute cost of one program message for a fixed mix, each message fed on its own and
// ending in a line feed as a channel delivers it, against a command tree of the instrument's kinds
// whose set functions only store.
#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "BaseSystem/ScpiParser/StringParameter.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/Trace.h"
#include "MessageMix.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using BenchMix::kMix;
using BenchMix::kMixSize;

Error::Info noError()
{
    return {};
}

struct Instrument
{
    UnitDescriptor ohms{{"OHM", {[](double x) { return x; }, [](double x) { return x; }}},
                        {"KOHM", {[](double x) { return x * 1e3; }, [](double x) { return x / 1e3; }}},
                        {"MOHM", {[](double x) { return x * 1e6; }, [](double x) { return x / 1e6; }}}};
    DoubleParameter resistance{1, {1}, 0, 10e6, 0, 0.1, &ohms, "OHM"};
    MnemonicParameter mode{2, {1}, &MN::SwitchingMode, "NORMal"};
    StringParameter text{3, {1}, "", '"', nullptr, ""};
    StringParameter idn{4, {1}, "", '"', nullptr, "VELIR-004711,1.4.2"};
    IntParameter integer{5, {1}, 0, 255, 0};

    Parameter* const resistanceList[2] = {&resistance, nullptr};
    Parameter* const modeList[2] = {&mode, nullptr};
    Parameter* const textList[2] = {&text, nullptr};
    Parameter* const idnList[2] = {&idn, nullptr};
    Parameter* const integerList[2] = {&integer, nullptr};
    ParameterList resistanceArgs{resistanceList};
    ParameterList modeArgs{modeList};
    ParameterList textArgs{textList};
    ParameterList idnArgs{idnList};
    ParameterList integerArgs{integerList};

    Command cmdIdn{"*IDN", idnArgs, nullptr, idn.getParameterFunc()};
    Command cmdEse{"*ESE", integerArgs, integer.setParameterFunc(), integer.getParameterFunc()};
    Command cmdStb{"*STB", integerArgs, nullptr,
                   [](auto, auto&, auto&, std::any& r)
                   {
                       r = static_cast<long>(ScpiStatus::Stb.read());
                       return noError();
                   }};
    Command cmdErr{"SYSTem:ERRor[:NEXT]", textArgs, nullptr,
                   [](auto, auto&, auto&, std::any& r)
                   {
                       r = Error::Next();
                       return noError();
                   }};
    Command cmdRes{"SOURce:RESistance", resistanceArgs, resistance.setParameterFunc(),
                   resistance.getParameterFunc()};
    Command cmdActual{"SOURce:RESistance:ACTual", resistanceArgs, nullptr, resistance.getParameterFunc()};
    Command cmdMode{"SOURce:RESistance:SWITching:MODE", modeArgs, mode.setParameterFunc(),
                    mode.getParameterFunc()};

    Commands commands;
    ScpiParser parser;
    std::vector<uint8_t> reply;

    Instrument()
    {
        for (const Command* c : {&cmdIdn, &cmdEse, &cmdStb, &cmdErr, &cmdRes, &cmdActual, &cmdMode})
            commands.add(c);
        // Error lines of the trace are diagnostics, not parsing: keep them out of the measurement.
        TraceInit();
        Trace::Level = 2;
        Error::clear();
    }
};

Instrument& instrument()
{
    static Instrument i;
    return i;
}
} // namespace

// One pass over the mix; kept out of line so that callgrind can count it alone
// (--toggle-collect=parseMessageMix).
__attribute__((noinline)) size_t parseMessageMix(Instrument& ins)
{
    size_t bytes = 0;
    for (const char* m : kMix)
    {
        const std::string_view s(m);
        ins.parser.parse(ins.commands, ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()),
                         ins.reply);
        bytes += ins.reply.size();
    }
    return bytes;
}

static void BM_MessageMix(benchmark::State& state)
{
    Instrument& ins = instrument();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMessageMix(ins));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMixSize));
    state.counters["time_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kMixSize),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MessageMix);
// A fixed number of passes, for counting instructions with callgrind (see the README).
BENCHMARK(BM_MessageMix)->Name("BM_MessageMixFixed")->Iterations(1000);

// The same with the reply returned in a new vector, as the channel's main loop receives it.
static void BM_MessageMixReturningReply(benchmark::State& state)
{
    Instrument& ins = instrument();
    for (auto _ : state)
        for (const char* m : kMix)
        {
            const std::string_view s(m);
            benchmark::DoNotOptimize(ins.parser.parse(
                ins.commands, ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size())));
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMixSize));
    state.counters["time_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kMixSize),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MessageMixReturningReply);

// Each message of the mix alone.
static void BM_Message(benchmark::State& state)
{
    Instrument& ins = instrument();
    const std::string_view s(kMix[state.range(0)]);
    state.SetLabel(std::string(s.substr(0, s.size() - 1)));
    for (auto _ : state)
    {
        ins.parser.parse(ins.commands, ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()),
                         ins.reply);
        benchmark::DoNotOptimize(ins.reply.data());
    }
}
BENCHMARK(BM_Message)->DenseRange(0, static_cast<int>(kMixSize) - 1);

BENCHMARK_MAIN();
