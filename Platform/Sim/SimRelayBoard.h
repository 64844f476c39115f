// Model of the relay board: the chain of eight TLC59284 drivers on SPI1 (latch PB6, blank PB4),
// 8 x 6 latching decade relays with a closing and an opening coil each, the bypass relay (coils
// PD2 short loop / PB3 long loop), the relay coil supply (PC10) and the resistor network behind
// them. It is the ohmmeter at the terminals: it knows every relay from the coil pulses it saw
// and computes the true resistance from the components in the current path.
// The topology is described in SimRelayBoard.md. Relay states are kept in <state>/relays.txt,
// as latching relays keep them over a restart of the firmware.
// Call these on the firmware thread (from another thread through Sim::post).
#pragma once

#include "SimBoundedLog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Sim::RelayBoard
{
inline constexpr int kGroups = 8;
inline constexpr int kRelays = 6;
inline constexpr int kBypass = -1; // group number of the bypass relay in the logs
// Coils the supply can drive at once.
inline constexpr int kMaxCoils = 9;
// Entries each log of the model keeps (a resistance change takes some 10 to 30 coil pulses).
inline constexpr size_t kLogCapacity = 2000;

struct DecadeParts
{
    double wiring = 0;                     // series wiring of the group
    double r1 = 0;                         // the one-step resistor, shorted by relay 0
    double r0 = 0;                         // link from relay 0's section to the ladder
    std::array<double, 4> ladder{};        // two-step resistors between the taps
    std::array<double, kRelays> contact{}; // contact resistance of each closed relay
};

struct Components
{
    std::array<DecadeParts, kGroups> decades;
    double leadCommon = 0; // terminal to decade 0
    double leadLong = 0;   // decade 7 back to the terminal
    double leadShort = 0;  // short loop back to the terminal
    double bypassContactLong = 0;
    double bypassContactShort = 0;
};

struct Settings
{
    uint32_t seed = 1;
    double tolerance = 0.0; // relative deviation of each component, uniform in +-tolerance
    // Wiring, leads and relay contacts are no precision parts: on top of their own deviation the
    // board's wiring and leads as a whole, and its relay contacts as a whole, are off nominal by
    // an amount uniform in +-wiringTolerance (one for each kind).
    double wiringTolerance = 0.0;
    uint64_t operateNs = 3'000'000; // a coil must stay energised this long to move its relay
    uint64_t operateSpreadNs = 0;   // per-relay deviation of the operate time (same seed)
    uint64_t supplySettleNs = 10'000'000;
};

// Nominal parts: with the firmware's default adjustment data the computed resistance and the
// true one agree.
Components nominalComponents();

struct LatchRecord
{
    uint64_t timeNs = 0;
    std::array<uint16_t, kGroups> words{};
};

struct CoilPulse
{
    uint64_t startNs = 0;
    uint64_t endNs = 0; // 0 while energised
    int group = 0;      // kBypass for the bypass relay
    int relay = 0;
    bool closing = false; // bypass: true = short-loop coil
    bool valid = true;    // false: broke a rule, moved nothing
    bool moved = false;   // the relay changed state
};

// The coil supply on from onNs to offNs: what a switching operation takes, its settling included.
struct SupplyPeriod
{
    uint64_t onNs = 0;
    uint64_t offNs = 0; // 0 while on
};

struct RelayMove
{
    uint64_t timeNs = 0;
    int group = 0;
    int relay = 0;
    bool closed = false; // bypass: true = short loop
};

struct Violation
{
    uint64_t timeNs = 0;
    std::string what;
};

struct Sample
{
    uint64_t timeNs = 0;
    double ohms = 0; // infinity when the path is open
};

// Coil pulses per relay, both coils counted, for every coil energised with the supply settled:
// the wear of the relay. Decade relays first (group * kRelays + relay), the bypass relay last.
using PulseCounts = std::array<uint64_t, kGroups * kRelays + 1>;

struct Stats
{
    uint64_t coilPulses = 0;      // coils energised with the supply on
    uint64_t redundantPulses = 0; // of those, pulses to a relay already in that state
    uint64_t latchCycles = 0;
    uint64_t supplyOnNs = 0; // time the coil supply was on
};

// Powers the board up anew: every relay open, bypass on the long loop, nominal parts, empty
// logs. Relays keep their state over a firmware reset; only this clears them.
void reset(const Settings& settings = Settings{});
// Powers the board up with the relays as an earlier run left them latched (kept in the state
// folder), and otherwise as reset() does.
void powerUp(const Settings& settings = Settings{});
const Settings& settings();
Components& components();

bool relayClosed(int group, int relay);
bool shortLoop();
// Relay states as text, "110000,..." (group 0 first), for logs and the control API.
std::string relayText();
// Puts a relay in a state directly, as left by an earlier life of the board.
void setRelay(int group, int relay, bool closed);
void setShortLoop(bool shortLoop);

std::array<uint16_t, kGroups> shiftRegisters();
std::array<uint16_t, kGroups> latched();
bool outputsEnabled();
bool supplyOn();

double resistance();
std::vector<Sample> history(uint64_t sinceNs = 0);
// The logs keep their last kLogCapacity entries each (the history of the resistance too);
// dropped() counts those that went.
const BoundedLog<LatchRecord>& latchLog();
const BoundedLog<CoilPulse>& coilLog();
const BoundedLog<RelayMove>& moveLog();
const BoundedLog<SupplyPeriod>& supplyLog();
const BoundedLog<Violation>& violations();
Stats stats();
void clearLogs();
// Counted since reset(); clearLogs() keeps them. setPulseCounts gives the counts of an earlier
// life of the board, as setRelay gives its states.
PulseCounts pulseCounts();
void setPulseCounts(const PulseCounts& counts);

// Wires the model to SPI1 and its GPIO lines; done once when the board comes up.
void attach();
} // namespace Sim::RelayBoard
