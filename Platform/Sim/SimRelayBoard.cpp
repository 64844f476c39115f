#include "SimRelayBoard.h"

#include "BoardMap.h"
#include "SimBoard.h"
#include "SimGpio.h"
#include "SimSpi.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>

namespace Sim::RelayBoard
{
namespace
{
namespace Wiring = BoardMap::Relays;

bool isPin(GpioPort port, unsigned pin, BoardMap::Pin p)
{
    return port == p.port && pin == p.number;
}

bool level(BoardMap::Pin p)
{
    return Sim::Gpio::level(p.port, p.number);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kStep[kGroups] = {0.1, 1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};

// Driver output of the opening and the closing coil of each relay (board wiring).
constexpr int kOpenBit[kRelays] = {6, 4, 3, 13, 10, 8};
constexpr int kCloseBit[kRelays] = {7, 5, 2, 12, 11, 9};

// Coil index: decade coils 0..95 (group * 12 + relay * 2 + closing), then the two bypass coils.
constexpr int kDecadeCoils = kGroups * kRelays * 2;
constexpr int kShortCoil = kDecadeCoils;
constexpr int kLongCoil = kDecadeCoils + 1;
constexpr int kCoils = kDecadeCoils + 2;

struct Coil
{
    bool on = false;
    int64_t pulse = -1; // number of its pulse in the coil log while energised
    bool valid = false; // that pulse broke no rule (kept here too: the log may drop the record)
    bool moved = false; // that pulse moved the relay
    Sim::EventId event = 0;
};

struct Model
{
    bool attached = false;
    std::optional<std::string> stateDir; // folder the relay states are kept in
    Settings settings;
    Components parts;
    std::array<std::array<bool, kRelays>, kGroups> closed{};
    std::array<uint64_t, kGroups * kRelays + 1> operateNs{};
    bool shortLoop = false;
    std::array<uint16_t, kGroups> shift{};
    std::array<uint16_t, kGroups> latch{};
    bool latchHigh = false;
    bool supply = false;
    uint64_t supplySinceNs = 0;
    uint64_t supplyOnNs = 0;
    std::array<Coil, kCoils> coils{};
    uint64_t latchCycles = 0;
    BoundedLog<LatchRecord> latchLog{kLogCapacity};
    BoundedLog<CoilPulse> coilLog{kLogCapacity};
    BoundedLog<RelayMove> moves{kLogCapacity};
    BoundedLog<SupplyPeriod> supplyLog{kLogCapacity};
    BoundedLog<Violation> violations{kLogCapacity};
    BoundedLog<Sample> history{kLogCapacity};
    uint64_t validPulses = 0;     // pulses of the coil log, dropped ones included, that broke no rule
    uint64_t redundantPulses = 0; // of those, pulses that met the relay in the state they drive to
    PulseCounts pulses{};
};

// The number of a running pulse whose record is gone: no entry of the log has it.
constexpr int64_t kNoRecord = INT64_MAX;

// The record of the pulse a coil is running, if the log still has it.
CoilPulse* record(Model& m, const Coil& c)
{
    return c.pulse >= 0 ? m.coilLog.find(static_cast<uint64_t>(c.pulse)) : nullptr;
}

Model& rawModel()
{
    static Model m;
    return m;
}

void sample(Model& m);

std::filesystem::path relayFile(const std::string& dir)
{
    return std::filesystem::path(dir) / "relays.txt";
}

void persist(const Model& m)
{
    if (!m.stateDir || m.stateDir->empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(*m.stateDir, ec);
    const auto file = relayFile(*m.stateDir);
    const auto tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << (m.shortLoop ? "short" : "long");
        for (const auto& g : m.closed)
        {
            out << ' ';
            for (bool c : g)
                out << (c ? '1' : '0');
        }
        out << '\n';
    }
    std::filesystem::rename(tmp, file, ec);
}

// Latching relays keep their state when the firmware restarts in a new process: the states
// live in the state folder beside the EEPROM.
Model& model()
{
    Model& m = rawModel();
    const std::string& dir = Sim::config().stateDir;
    if (m.stateDir && *m.stateDir == dir)
        return m;
    m.stateDir = dir;
    if (dir.empty())
        return m;
    std::ifstream in(relayFile(dir));
    std::string loop;
    std::array<std::string, kGroups> groups;
    bool ok = static_cast<bool>(in >> loop) && (loop == "short" || loop == "long");
    for (auto& g : groups)
        ok = ok && static_cast<bool>(in >> g) && g.size() == kRelays &&
             g.find_first_not_of("01") == std::string::npos;
    if (ok)
    {
        m.shortLoop = loop == "short";
        for (int k = 0; k < kGroups; ++k)
            for (int r = 0; r < kRelays; ++r)
                m.closed[k][r] = groups[k][r] == '1';
        sample(m);
    }
    persist(m);
    return m;
}

double parallel(double a, double b)
{
    if (std::isinf(a))
        return b;
    if (std::isinf(b))
        return a;
    return a * b / (a + b);
}

double decadeResistance(const DecadeParts& d, const std::array<bool, kRelays>& c)
{
    // Ladder from its far end: node i sees its tap (relay i + 1) in parallel with the rest.
    double z = c[5] ? d.contact[5] : kInf;
    for (int i = 3; i >= 0; --i)
        z = parallel(c[i + 1] ? d.contact[i + 1] : kInf, d.ladder[i] + z);
    if (std::isinf(z))
        return kInf;
    const double front = c[0] ? parallel(d.r1, d.contact[0]) : d.r1;
    return d.wiring + front + d.r0 + z;
}

double computeResistance(const Model& m)
{
    const Components& p = m.parts;
    double r = p.leadCommon + decadeResistance(p.decades[0], m.closed[0]);
    if (m.shortLoop)
        return r + p.bypassContactShort + p.leadShort;
    for (int k = 1; k < kGroups; ++k)
        r += decadeResistance(p.decades[k], m.closed[k]);
    return r + p.bypassContactLong + p.leadLong;
}

void sample(Model& m)
{
    const double r = computeResistance(m);
    const uint64_t now = Sim::nowNs();
    // Relays that move at the same instant are one change.
    if (!m.history.empty() && m.history.back().timeNs == now && m.history.size() > 1)
        m.history.pop_back();
    if (!m.history.empty() && m.history.back().ohms == r)
        return;
    m.history.push({now, r});
}

void violation(Model& m, std::string what)
{
    m.violations.push({Sim::nowNs(), std::move(what)});
}

bool blankLow()
{
    // The board pulls BLANK up: the outputs are on only while the firmware drives it low.
    const GpioMode mode = Sim::Gpio::mode(Wiring::kBlank.port, Wiring::kBlank.number);
    return (mode == GpioMode::OutputPushPull || mode == GpioMode::OutputOpenDrain) && !level(Wiring::kBlank);
}

bool supplySettled(const Model& m)
{
    return m.supply && Sim::nowNs() >= m.supplySinceNs + m.settings.supplySettleNs;
}

int relayIndex(int coil)
{
    return coil >= kDecadeCoils ? kGroups * kRelays : coil / 2;
}

void move(Model& m, int coil)
{
    Coil& c = m.coils[coil];
    c.event = 0;
    if (!c.on || c.pulse < 0 || !c.valid || !supplySettled(m))
        return;
    bool& state = coil >= kDecadeCoils ? m.shortLoop : m.closed[coil / (kRelays * 2)][(coil / 2) % kRelays];
    const bool target = coil >= kDecadeCoils ? coil == kShortCoil : (coil % 2) == 1;
    if (state == target)
        return;
    state = target;
    persist(m);
    c.moved = true;
    --m.redundantPulses;
    if (CoilPulse* p = record(m, c))
        p->moved = true;
    const int group = coil >= kDecadeCoils ? kBypass : coil / (kRelays * 2);
    const int relay = coil >= kDecadeCoils ? 0 : (coil / 2) % kRelays;
    m.moves.push({Sim::nowNs(), group, relay, target});
    sample(m);
}

void invalidate(Model& m, int coil)
{
    Coil& c = m.coils[coil];
    if (c.pulse >= 0 && c.valid)
    {
        c.valid = false;
        --m.validPulses;
        if (!c.moved)
            --m.redundantPulses;
        if (CoilPulse* p = record(m, c))
            p->valid = false;
    }
    if (c.event)
        Sim::cancel(c.event);
    c.event = 0;
}

// Brings every coil to the state the driver outputs and the bypass lines demand.
void updateCoils(Model& m)
{
    std::array<bool, kCoils> want{};
    if (blankLow())
        for (int k = 0; k < kGroups; ++k)
            for (int r = 0; r < kRelays; ++r)
            {
                want[k * 12 + r * 2 + 0] = (m.latch[k] >> kOpenBit[r]) & 1;
                want[k * 12 + r * 2 + 1] = (m.latch[k] >> kCloseBit[r]) & 1;
            }
    want[kShortCoil] = level(Wiring::kShortLoopCoil);
    want[kLongCoil] = level(Wiring::kLongLoopCoil);

    const uint64_t now = Sim::nowNs();
    for (int i = 0; i < kCoils; ++i)
    {
        Coil& c = m.coils[i];
        if (c.on == want[i])
            continue;
        c.on = want[i];
        if (!c.on)
        {
            if (CoilPulse* p = record(m, c))
                p->endNs = now;
            if (c.event)
                Sim::cancel(c.event);
            c.event = 0;
            c.pulse = -1;
            continue;
        }
        CoilPulse p;
        p.startNs = now;
        p.group = i >= kDecadeCoils ? kBypass : i / 12;
        p.relay = i >= kDecadeCoils ? 0 : (i / 2) % kRelays;
        p.closing = i >= kDecadeCoils ? i == kShortCoil : (i % 2) == 1;
        c.valid = supplySettled(m);
        c.moved = false;
        p.valid = c.valid;
        c.pulse = static_cast<int64_t>(m.coilLog.push(p));
        if (!c.valid)
        {
            violation(
                m, (m.supply ? "coil pulsed before the supply settled: " : "coil pulsed without supply: ") +
                       (p.group == kBypass
                            ? std::string("bypass")
                            : "group " + std::to_string(p.group) + " relay " + std::to_string(p.relay)));
            continue;
        }
        ++m.validPulses;
        ++m.redundantPulses; // until it moves the relay
        ++m.pulses[static_cast<size_t>(relayIndex(i))];
        const uint64_t at = now + m.operateNs[relayIndex(i)];
        c.event = Sim::schedule(at, [i] { move(model(), i); });
    }

    // Both coils of one relay at once: the armature does not move.
    for (int r = 0; r < kGroups * kRelays + 1; ++r)
    {
        const int a = r < kGroups * kRelays ? r * 2 : kShortCoil;
        const int b = a + 1;
        if (m.coils[a].on && m.coils[b].on && (m.coils[a].valid || m.coils[b].valid))
        {
            violation(m, r < kGroups * kRelays ? "both coils of group " + std::to_string(r / kRelays) +
                                                     " relay " + std::to_string(r % kRelays)
                                               : std::string("both coils of the bypass relay"));
            invalidate(m, a);
            invalidate(m, b);
        }
    }

    int energised = 0;
    for (int i = 0; i < kDecadeCoils; ++i)
        energised += m.coils[i].on;
    if (energised > kMaxCoils)
    {
        bool anyValid = false;
        for (int i = 0; i < kDecadeCoils; ++i)
            anyValid |= m.coils[i].on && m.coils[i].pulse >= 0 && m.coils[i].valid;
        if (anyValid)
        {
            // The supply collapses: none of them moves.
            violation(m, std::to_string(energised) + " coils energised at once");
            for (int i = 0; i < kDecadeCoils; ++i)
                if (m.coils[i].on)
                    invalidate(m, i);
        }
    }
}

void onSupply(Model& m, bool high)
{
    if (high == m.supply)
        return;
    const uint64_t now = Sim::nowNs();
    m.supply = high;
    if (high)
    {
        m.supplySinceNs = now;
        m.supplyLog.push({now, 0});
        return;
    }
    m.supplyOnNs += now - m.supplySinceNs;
    if (!m.supplyLog.empty() && m.supplyLog.back().offNs == 0)
        m.supplyLog.back().offNs = now;
    // Coils still energised lose their current before they could move.
    for (int i = 0; i < kCoils; ++i)
        if (m.coils[i].on && m.coils[i].event)
            invalidate(m, i);
}

void onFrame(const Sim::Spi::Frame& f)
{
    Model& m = model();
    if (f.config.CLKPolarity != SPI_POLARITY_LOW || f.config.CLKPhase != SPI_PHASE_1EDGE)
    {
        // Data would be sampled on the wrong edge: nothing arrives intact.
        violation(m, "SPI frame in the wrong clock mode");
        return;
    }
    for (unsigned i = 0; i < f.bits; ++i)
    {
        const unsigned bitIndex = f.config.FirstBit == SpiFirstBit::Msb ? f.bits - 1 - i : i;
        unsigned carry = (f.value >> bitIndex) & 1u;
        for (int k = 0; k < kGroups; ++k)
        {
            const unsigned out = (m.shift[k] >> 15) & 1u;
            m.shift[k] = static_cast<uint16_t>((m.shift[k] << 1) | carry);
            carry = out;
        }
    }
}

void onPin(GpioPort port, unsigned pin, bool high)
{
    Model& m = model();
    if (isPin(port, pin, Wiring::kLatch))
    {
        if (high && !m.latchHigh)
        {
            m.latch = m.shift;
            ++m.latchCycles;
            m.latchLog.push({Sim::nowNs(), m.latch});
        }
        m.latchHigh = high;
        updateCoils(m);
    }
    else if (isPin(port, pin, Wiring::kCoilSupply))
    {
        onSupply(m, high);
    }
    else if (isPin(port, pin, Wiring::kBlank) || isPin(port, pin, Wiring::kLongLoopCoil) ||
             isPin(port, pin, Wiring::kShortLoopCoil))
    {
        updateCoils(m);
    }
}

Components deviate(Components c, const Settings& s)
{
    if (s.tolerance <= 0 && s.wiringTolerance <= 0)
        return c;
    std::mt19937 rng(s.seed);
    // Each part by its own amount.
    std::uniform_real_distribution<double> own(-s.tolerance, s.tolerance);
    auto d = [&](double& v) { v *= 1.0 + own(rng); };
    for (auto& dec : c.decades)
    {
        d(dec.wiring);
        d(dec.r1);
        d(dec.r0);
        for (double& l : dec.ladder)
            d(l);
        for (double& k : dec.contact)
            d(k);
    }
    d(c.leadCommon);
    d(c.leadLong);
    d(c.leadShort);
    d(c.bypassContactLong);
    d(c.bypassContactShort);
    // Then the board's copper and its lot of relays, each as a whole. Drawn after the parts' own
    // amounts, so that a seed without a wiring tolerance gives the board it always gave.
    std::uniform_real_distribution<double> kind(-s.wiringTolerance, s.wiringTolerance);
    const double copper = 1.0 + kind(rng);
    const double contacts = 1.0 + kind(rng);
    for (auto& dec : c.decades)
    {
        dec.wiring *= copper;
        for (double& k : dec.contact)
            k *= contacts;
    }
    c.leadCommon *= copper;
    c.leadLong *= copper;
    c.leadShort *= copper;
    c.bypassContactLong *= contacts;
    c.bypassContactShort *= contacts;
    return c;
}

void ensureAttached()
{
    Model& m = model();
    if (m.attached)
        return;
    m.attached = true;
    Sim::Spi::attach(Peripheral::SPI1, onFrame);
    Sim::Gpio::addBoardListener(onPin);
}
} // namespace

Components nominalComponents()
{
    // Derived from the default adjustment: contact 25 mOhm, long loop 0.582 Ohm in all, of which
    // each decade group is taken to hold its wiring and two contacts.
    constexpr double contact = 0.025;
    constexpr double longLoop = 0.582;
    constexpr double trace = longLoop * 0.125 - 2 * contact; // wiring share of one group
    Components c;
    c.leadCommon = 0.012;
    c.leadLong = 0.025;
    c.bypassContactLong = contact;
    c.bypassContactShort = contact;
    // The leads and the bypass contact take their share from the groups' wiring.
    const double perGroup = (c.leadCommon + c.leadLong + c.bypassContactLong) / kGroups;
    // Short loop: 50 mOhm of its own beyond the 0.1 Ohm group and the bypass contact.
    c.leadShort = 0.05 + perGroup - c.leadCommon;
    for (int k = 0; k < kGroups; ++k)
    {
        const double s = kStep[k];
        DecadeParts& d = c.decades[k];
        d.wiring = trace - perGroup;
        d.contact.fill(contact);
        // Closing relay 0 takes away exactly one step: r1 - (r1 || contact) = step.
        d.r1 = s / 2 + std::sqrt(s * s / 4 + s * contact);
        // With relay 0 open the group holds its step plus one contact beyond the tap contact.
        d.r0 = contact + s - d.r1;
        d.ladder.fill(2 * s);
    }
    return c;
}

namespace
{
void start(const Settings& s, bool keepRelays)
{
    ensureAttached();
    Model& m = model();
    for (Coil& c : m.coils)
        if (c.event)
            Sim::cancel(c.event);
    const bool attached = m.attached;
    const auto closed = m.closed;
    const bool shortLoop = m.shortLoop;
    m = Model{};
    m.attached = attached;
    m.stateDir = Sim::config().stateDir;
    if (keepRelays)
    {
        m.closed = closed;
        m.shortLoop = shortLoop;
    }
    persist(m);
    m.settings = s;
    m.parts = deviate(nominalComponents(), s);
    std::mt19937 rng(s.seed ^ 0x5eed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& t : m.operateNs)
        t = s.operateNs +
            static_cast<uint64_t>(std::llround(u(rng) * static_cast<double>(s.operateSpreadNs)));
    m.supply = level(Wiring::kCoilSupply);
    m.latchHigh = level(Wiring::kLatch);
    sample(m);
}
} // namespace

void reset(const Settings& s)
{
    start(s, false);
}

void powerUp(const Settings& s)
{
    start(s, true);
}

const Settings& settings()
{
    return model().settings;
}
Components& components()
{
    return model().parts;
}

bool relayClosed(int group, int relay)
{
    if (group == kBypass)
        return model().shortLoop;
    return group >= 0 && group < kGroups && relay >= 0 && relay < kRelays && model().closed[group][relay];
}

bool shortLoop()
{
    return model().shortLoop;
}

std::string relayText()
{
    std::string t;
    for (int k = 0; k < kGroups; ++k)
    {
        if (k)
            t += ',';
        for (int r = 0; r < kRelays; ++r)
            t += model().closed[k][r] ? '1' : '0';
    }
    return t;
}

void setRelay(int group, int relay, bool closed)
{
    if (group < 0 || group >= kGroups || relay < 0 || relay >= kRelays)
        return;
    model().closed[group][relay] = closed;
    persist(model());
    sample(model());
}

void setShortLoop(bool s)
{
    model().shortLoop = s;
    persist(model());
    sample(model());
}

std::array<uint16_t, kGroups> shiftRegisters()
{
    return model().shift;
}
std::array<uint16_t, kGroups> latched()
{
    return model().latch;
}
bool outputsEnabled()
{
    return blankLow();
}
bool supplyOn()
{
    return model().supply;
}

double resistance()
{
    return computeResistance(model());
}

std::vector<Sample> history(uint64_t sinceNs)
{
    // The value in force at sinceNs, then every change after it.
    std::vector<Sample> out;
    for (const Sample& s : model().history)
    {
        if (s.timeNs <= sinceNs)
        {
            out.assign(1, s);
            out[0].timeNs = std::max(s.timeNs, sinceNs);
        }
        else
        {
            out.push_back(s);
        }
    }
    return out;
}

const BoundedLog<LatchRecord>& latchLog()
{
    return model().latchLog;
}
const BoundedLog<CoilPulse>& coilLog()
{
    return model().coilLog;
}
const BoundedLog<RelayMove>& moveLog()
{
    return model().moves;
}
const BoundedLog<SupplyPeriod>& supplyLog()
{
    return model().supplyLog;
}
const BoundedLog<Violation>& violations()
{
    return model().violations;
}

Stats stats()
{
    const Model& m = model();
    Stats s;
    s.coilPulses = m.validPulses;
    s.redundantPulses = m.redundantPulses;
    s.latchCycles = m.latchCycles;
    s.supplyOnNs = m.supplyOnNs + (m.supply ? Sim::nowNs() - m.supplySinceNs : 0);
    return s;
}

void clearLogs()
{
    Model& m = model();
    m.latchLog.clear();
    m.moves.clear();
    m.violations.clear();
    m.latchCycles = 0;
    m.supplyOnNs = 0;
    m.supplyLog.clear();
    if (m.supply)
    {
        m.supplySinceNs = Sim::nowNs();
        m.supplyLog.push({m.supplySinceNs, 0});
    }
    // Pulses still running keep their records so that their end can be noted.
    std::vector<std::optional<CoilPulse>> running(m.coils.size());
    for (size_t i = 0; i < m.coils.size(); ++i)
        if (const CoilPulse* p = record(m, m.coils[i]))
            running[i] = *p;
    m.coilLog.clear();
    m.validPulses = m.redundantPulses = 0;
    for (size_t i = 0; i < m.coils.size(); ++i)
    {
        Coil& c = m.coils[i];
        if (c.pulse < 0)
            continue;
        // A pulse whose record the log had dropped already stays without one.
        c.pulse = running[i] ? static_cast<int64_t>(m.coilLog.push(*running[i])) : kNoRecord;
        m.validPulses += c.valid;
        m.redundantPulses += c.valid && !c.moved;
    }
    m.history.clear();
    m.history.push({Sim::nowNs(), computeResistance(m)});
}

PulseCounts pulseCounts()
{
    return model().pulses;
}

void setPulseCounts(const PulseCounts& counts)
{
    model().pulses = counts;
}

void attach()
{
    ensureAttached();
}
} // namespace Sim::RelayBoard
