/*
 * Serves the simulated board's state, relay history, trace, battery and resets over HTTP, and
 * carries the battery voltage and relay wear from one firmware process to the next. The carried
 * values live in an anonymous shared mapping, which another process sees only by being forked
 * after keepAcrossResets() made it. Each firmware process then calls startFirmwareSide(), which
 * restores those values and installs the reset handler that stores the wear again. The state and
 * relay log routes build their replies on the firmware thread, while a reset request is answered
 * first and carried out shortly afterwards.
 */
#include "SimBoardApi.h"

#include "SimAdc.h"
#include "SimBoard.h"
#include "SimCdcBridge.h"
#include "SimDisplayApi.h"
#include "SimHttpApi.h"
#include "SimPacing.h"
#include "SimPower.h"
#include "SimRelayBoard.h"
#include "SimSerialPort.h"
#include "SimTimers.h"
#include "SimTouchApi.h"
#include "SimUart.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace Sim::BoardApi
{
namespace
{
using HttpApi::Reply;
using HttpApi::Request;
using nlohmann::json;

// Filled by startFirmwareSide(); until then the replies built from it carry default values.
Context g_context;

// Shared by the supervisor and every firmware process.
struct Persistent
{
    // Written by the battery route and read at the next firmware start, so a voltage set over HTTP
    // outlives a reset.
    std::atomic<double> batteryVolts{Battery::kInitialVolts};
    // The relays' wear as the last firmware process left it at its reset (the relay states
    // themselves are in the state folder).
    std::atomic<bool> pulsesKnown{false};
    // Not atomic itself: the reset handler fills it before it sets pulsesKnown, so a process that
    // finds the flag newly true finds the counts complete. It must hold its data inline, as a
    // pointer into one process's heap means nothing in the next.
    RelayBoard::PulseCounts pulses{};
};
// Stays null unless keepAcrossResets() succeeded. Its users check for that, and without it the
// board runs but voltage and wear do not survive a reset.
Persistent* g_persistent = nullptr;

const char* timeModeName(TimeMode mode)
{
    switch (mode)
    {
    case TimeMode::RealTime:
        return "real-time";
    case TimeMode::Fast:
        return "fast";
    case TimeMode::Manual:
        return "manual";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new mode is not handled above.
    return "?";
}

// Resets after the reply has left: the process ends with the reset.
Reply resetLater(ResetCause cause, const char* what)
{
    std::thread(
        [cause]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // This thread must not reset the board itself, so it posts the reset, which then runs
            // on the firmware thread at its next seam call.
            Sim::post([cause] { Sim::reset(cause); });
        })
        .detach();
    // Status 202 says the reset is accepted but not done yet; the boot value is that of the run
    // about to end, the same one /api/state reports.
    return {202, {{"ok", true}, {"action", what}, {"boot", g_context.boot}}};
}

// Reads live board models, so it has to run on the firmware thread; the /api/state route sees to
// that.
json boardState()
{
    json state;
    state["pid"] = ::getpid();
    state["boot"] = g_context.boot;
    const auto lastReset = Sim::lastReset();
    state["last_reset"] = lastReset ? json(resetCauseName(*lastReset)) : json(nullptr); // null: power-on
    state["time_mode"] = timeModeName(Sim::config().timeMode);
    state["time_ms"] = static_cast<double>(Sim::nowNs()) / 1e6;
    const Pacing::Stats loop = Pacing::stats();
    state["running"] = loop.passes > 0; // the firmware has reached its main loop
    state["main_loop"] = {{"passes", loop.passes},
                          {"busy_ms", static_cast<double>(loop.busyNs) / 1e6},
                          {"tickless_waits", loop.idleWaits}};
    // Not finite when no closed path joins the terminals. JSON has no infinity, so that case is
    // reported as terminals_open true with a null resistance.
    const double ohms = RelayBoard::resistance();
    state["relays"] = RelayBoard::relayText();
    state["bypass"] = RelayBoard::shortLoop() ? "short" : "long";
    state["coil_supply"] = RelayBoard::supplyOn();
    state["terminals_open"] = !std::isfinite(ohms);
    state["resistance_ohms"] = std::isfinite(ohms) ? json(ohms) : json(nullptr); // the true resistance
    state["battery_volts"] = Battery::volts();
    const RelayBoard::Settings& board = RelayBoard::settings();
    state["parts"] = {{"tolerance_percent", board.tolerance * 100.0},
                      {"wiring_tolerance_percent", board.wiringTolerance * 100.0},
                      {"seed", board.seed}};
    state["asleep"] = Power::coreSleeping();
    state["led"] = {{"compare", Led::compare()}, {"dark", Led::dark()}};
    state["display"] = DisplayApi::state();
    state["serial_port"] = {{"path", g_context.serialPort},
                            {"link", g_context.serialLink},
                            {"host_connected", SerialPort::hostConnected()},
                            {"hang_ups", SerialPort::hangUps()}};
    state["touch"] = TouchApi::touchState();
    state["i2c"] = TouchApi::i2cState();
    return state;
}
double ms(uint64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

// Entries are chosen by their start: with sinceNs at 5 ms, a coil pulse from 4 to 6 ms is left out
// although it ended later. The logs are read on the firmware thread, like the board state.
json relayLog(uint64_t sinceNs)
{
    json moves = json::array();
    for (const auto& m : RelayBoard::moveLog())
        if (m.timeNs >= sinceNs)
            moves.push_back(
                {{"time_ms", ms(m.timeNs)}, {"group", m.group}, {"relay", m.relay}, {"closed", m.closed}});
    json pulses = json::array();
    // An end time of 0 marks a pulse without an end so far and becomes null, not 0 ms; the supply
    // log below does the same with offNs.
    for (const auto& p : RelayBoard::coilLog())
        if (p.startNs >= sinceNs)
            pulses.push_back({{"start_ms", ms(p.startNs)},
                              {"end_ms", p.endNs ? json(ms(p.endNs)) : json(nullptr)},
                              {"group", p.group},
                              {"relay", p.relay},
                              {"closing", p.closing},
                              {"valid", p.valid},
                              {"moved", p.moved}});
    json supply = json::array();
    for (const auto& p : RelayBoard::supplyLog())
        if (p.onNs >= sinceNs)
            supply.push_back(
                {{"on_ms", ms(p.onNs)}, {"off_ms", p.offNs ? json(ms(p.offNs)) : json(nullptr)}});
    json violations = json::array();
    for (const auto& v : RelayBoard::violations())
        if (v.timeNs >= sinceNs)
            violations.push_back({{"time_ms", ms(v.timeNs)}, {"what", v.what}});
    const RelayBoard::Stats st = RelayBoard::stats();
    // Nothing since sinceNs is missing when the oldest entry kept is older, or none was dropped.
    const auto& moveLog = RelayBoard::moveLog();
    const auto& coilLog = RelayBoard::coilLog();
    const auto& violationLog = RelayBoard::violations();
    const auto& supplyLog = RelayBoard::supplyLog();
    // Relies on the logs being in time order. The comparison is strict because a dropped entry may
    // share the oldest kept one's time: with the oldest at 5 ms, a query since 5 ms is incomplete
    // but one since 6 ms is complete. With sinceNs 0 nothing can be older, so a single drop makes
    // the answer incomplete. front() is read only after a drop, never on a log that is still
    // empty.
    const bool complete = (moveLog.dropped() == 0 || moveLog.front().timeNs < sinceNs) &&
                          (coilLog.dropped() == 0 || coilLog.front().startNs < sinceNs) &&
                          (violationLog.dropped() == 0 || violationLog.front().timeNs < sinceNs) &&
                          (supplyLog.dropped() == 0 || supplyLog.front().onNs < sinceNs);
    return {{"moves", moves},
            {"coil_pulses", pulses},
            {"supply", supply},
            {"violations", violations},
            {"dropped",
             {{"moves", moveLog.dropped()},
              {"coil_pulses", coilLog.dropped()},
              {"supply", supplyLog.dropped()},
              {"violations", violationLog.dropped()}}},
            {"complete", complete},
            {"capacity", RelayBoard::kLogCapacity},
            {"latch_cycles", st.latchCycles},
            {"now_ms", ms(Sim::nowNs())}};
}
} // namespace

// Call it before the firmware process is forked. Returns false when the mapping fails and leaves
// g_persistent unchanged.
bool keepAcrossResets(double batteryVolts)
{
    void* memory =
        ::mmap(nullptr, sizeof(Persistent), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    // Constructing in place runs the member initialisers inside the shared memory; the caller's
    // voltage then replaces the initial one.
    g_persistent = new (memory) Persistent;
    g_persistent->batteryVolts = batteryVolts;
    return true;
}

// Call once in each firmware process, after keepAcrossResets() if values are to be carried over.
// The relays are powered up before their pulse counts are put back.
void startFirmwareSide(const Context& context, int serialMasterFd)
{
    g_context = context;
    if (g_persistent)
        Battery::setVolts(g_persistent->batteryVolts.load());
    // The relays latch: the state folder has them as the last run of the firmware left them,
    // whether it ended in a reset, a crash or with velir-sim.
    // The same seed gives the same parts in every start of the firmware: one board as built.
    RelayBoard::Settings board;
    board.seed = context.seed;
    board.tolerance = context.tolerance;
    board.wiringTolerance = context.wiringTolerance;
    RelayBoard::powerUp(board);
    // False on the first start, when no reset has stored counts yet; the board then keeps those
    // powerUp() gave it.
    if (g_persistent && g_persistent->pulsesKnown)
        RelayBoard::setPulseCounts(g_persistent->pulses);
    // Stores the wear only when the firmware goes through a reset. A process that ends otherwise
    // leaves the counts of the reset before it, and the next start takes those.
    Sim::setResetHandler(
        [](ResetCause)
        {
            if (!g_persistent)
                return;
            g_persistent->pulses = RelayBoard::pulseCounts();
            g_persistent->pulsesKnown = true;
        });
    CdcBridge::start(serialMasterFd);
}

// A number given in a query string; false for anything else (text, NaN, infinity, trailing bytes).
static bool queryNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" leaves end short of the text's
    // end and fails. Empty text needs its own test, since there end already equals the text's end.
    // "1e400" overflows to infinity and is turned away too. value is overwritten even when the
    // result is false.
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

void registerRoutes()
{
    TouchApi::registerRoutes();
    DisplayApi::registerRoutes();
    HttpApi::addRoute("GET", "/api/state",
                      [](const Request&) {
                          return HttpApi::onFirmwareThread([] { return Reply{200, boardState()}; });
                      });
    HttpApi::addRoute("GET", "/api/relays/log",
                      [](const Request& req)
                      {
                          uint64_t since = 0;
                          if (auto it = req.query.find("since_ms"); it != req.query.end())
                          {
                              double ms = 0;
                              if (!queryNumber(it->second, ms))
                                  return HttpApi::error(400, "since_ms must be a number of milliseconds");
                              // Clamping comes before the cast, as converting a negative or too
                              // large double to an unsigned integer is undefined. 1.5 ms gives
                              // 1,500,000 ns, a negative time gives 0, and the upper limit gives
                              // 1e18 ns, which fits in 64 bits.
                              since = static_cast<uint64_t>(std::clamp(ms, 0.0, 1e12) * 1e6);
                          }
                          return HttpApi::onFirmwareThread([since] { return Reply{200, relayLog(since)}; });
                      });
    HttpApi::addRoute("GET", "/api/trace",
                      [](const Request& req)
                      {
                          size_t count = 100;
                          if (auto it = req.query.find("lines"); it != req.query.end())
                          {
                              double lines = 0;
                              if (!queryNumber(it->second, lines) || lines < 0)
                                  return HttpApi::error(400, "lines must be a whole number");
                              // Capped while still a double, so a huge value such as 1e300 never
                              // reaches the conversion to size_t.
                              count = static_cast<size_t>(std::min(lines, 1e6));
                          }
                          return Reply{200, {{"lines", Sim::Uart::recentLines(count)}}};
                      });
    HttpApi::addRoute("POST", "/api/battery",
                      [](const Request& req)
                      {
                          // The order matters: contains() comes before the indexing, because
                          // reading a missing key of a const JSON object is undefined.
                          if (!req.body.is_object() || !req.body.contains("volts") ||
                              !req.body["volts"].is_number())
                              return HttpApi::error(400, "expected {\"volts\": number}");
                          const double volts = req.body["volts"].get<double>();
                          // Written as a negated range so that NaN, which fails both comparisons,
                          // is refused as well.
                          if (!(volts >= 0.0 && volts <= 10.0))
                              return HttpApi::error(400, "volts must be between 0 and 10");
                          // The shared copy serves the next firmware start; the call below changes
                          // the voltage of the running board.
                          if (g_persistent)
                              g_persistent->batteryVolts = volts;
                          Battery::setVolts(volts);
                          return Reply{200, {{"battery_volts", Battery::volts()}}};
                      });
    HttpApi::addRoute("POST", "/api/reset",
                      [](const Request&) { return resetLater(ResetCause::Software, "reset"); });
    HttpApi::addRoute("POST", "/api/power-cycle",
                      [](const Request&) { return resetLater(ResetCause::PowerCycle, "power-cycle"); });
}
} // namespace Sim::BoardApi
