#include "SimTouch.h"

#include "BoardMap.h"
#include "SimBoard.h"
#include "SimGpio.h"
#include "SimI2c.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>

namespace
{
static_assert(Sim::Touch::kAddress8 == BoardMap::Touch::kAddress);
constexpr GpioPort kResetPort = BoardMap::Touch::kReset.port;
constexpr unsigned kResetPin = BoardMap::Touch::kReset.number;
constexpr GpioPort kInterruptPort = BoardMap::Touch::kInterrupt.port;
constexpr unsigned kInterruptPin = BoardMap::Touch::kInterrupt.number;
constexpr unsigned kPanelWidth = 240;  // raw X: 0..239
constexpr unsigned kPanelHeight = 320; // raw Y: 0..319

// Registers.
constexpr uint8_t kRegStatus = 0x02;
constexpr uint8_t kRegP1XH = 0x03;
constexpr uint8_t kRegP1XL = 0x04;
constexpr uint8_t kRegP1YH = 0x05;
constexpr uint8_t kRegP1YL = 0x06;
constexpr uint8_t kRegP2First = 0x09;
constexpr uint8_t kRegP2Last = 0x0E;
constexpr uint8_t kRegMode = 0xA4;
// Event flags in bits 7:6 of the X high register.
constexpr uint8_t kEventPressDown = 0x00;
constexpr uint8_t kEventLiftUp = 0x40;
constexpr uint8_t kEventContact = 0x80;

struct Chip
{
    bool attached = false;
    uint64_t lowSinceNs = 0;         // the reset line went low (power-on counts as low)
    uint64_t readyAtNs = UINT64_MAX; // started after the last reset
    std::array<uint8_t, 256> regs{};
    uint8_t pointer = 0;
    bool fingerDown = false;
    unsigned x = 0, y = 0;
    bool liftPending = false;
    bool reportedDown = false; // a report of the current touch went out
    bool lineLow = false;
    Sim::EventId reportEvent = 0;
    std::vector<Sim::EventId> gestureEvents;
    uint64_t reports = 0, interrupts = 0, statusReads = 0, gestures = 0;
};

Chip& chip()
{
    static Chip c;
    return c;
}

// What the firmware read of each gesture; the control API waits on it from its own threads.
struct Deliveries
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint64_t, Sim::Touch::Delivery> byGesture;
    uint64_t current = 0;
    uint64_t nextId = 1;
};

Deliveries& deliveries()
{
    static Deliveries* d = new Deliveries; // host threads may still wait while the process exits
    return *d;
}

template <typename Fn> void updateDelivery(Fn fn)
{
    Deliveries& d = deliveries();
    {
        std::lock_guard lock(d.mutex);
        auto it = d.byGesture.find(d.current);
        if (it == d.byGesture.end())
            return;
        fn(it->second);
    }
    d.changed.notify_all();
}

uint64_t newGesture()
{
    Deliveries& d = deliveries();
    uint64_t id = 0;
    {
        std::lock_guard lock(d.mutex);
        if (auto it = d.byGesture.find(d.current); it != d.byGesture.end() && !it->second.releaseRead)
            it->second.superseded = true;
        id = d.nextId++;
        d.current = id;
        d.byGesture[id] = {};
        while (d.byGesture.size() > 32)
            d.byGesture.erase(d.byGesture.begin());
    }
    d.changed.notify_all();
    return id;
}

bool inReset()
{
    return !Sim::Gpio::level(kResetPort, kResetPin);
}

bool ready(const Chip& c)
{
    return !inReset() && Sim::nowNs() >= c.readyAtNs;
}

void driveLine(Chip& c, bool low)
{
    if (c.lineLow == low)
        return;
    c.lineLow = low;
    if (low)
        ++c.interrupts;
    Sim::Gpio::driveInput(kInterruptPort, kInterruptPin, !low);
}

void pulseLine(Chip& c)
{
    driveLine(c, true);
    Sim::schedule(Sim::nowNs() + Sim::Touch::kInterruptPulseNs, [] { driveLine(chip(), false); });
}

void clearRegisters(Chip& c)
{
    c.regs.fill(0);
    for (unsigned r = kRegP2First; r <= kRegP2Last; ++r)
        c.regs[r] = 0xFF; // no second point
    c.regs[kRegP1XH] = c.regs[kRegP1YH] = 0xFF;
    c.regs[kRegP1XL] = c.regs[kRegP1YL] = 0xFF;
    c.regs[kRegMode] = 1; // trigger mode
    c.pointer = 0;
}

void publish(Chip& c, uint8_t status, uint8_t event)
{
    unsigned rawX = 0, rawY = 0;
    Sim::Touch::screenToRaw(c.x, c.y, rawX, rawY);
    c.regs[kRegStatus] = status;
    c.regs[kRegP1XH] = static_cast<uint8_t>(event | ((rawX >> 8) & 0x0F));
    c.regs[kRegP1XL] = static_cast<uint8_t>(rawX);
    c.regs[kRegP1YH] = static_cast<uint8_t>((rawY >> 8) & 0x0F); // touch id 0
    c.regs[kRegP1YL] = static_cast<uint8_t>(rawY);
    ++c.reports;
}

void report();

void scheduleReport(Chip& c)
{
    c.reportEvent = Sim::schedule(Sim::nowNs() + Sim::Touch::kReportPeriodNs, report);
}

// One scan of the panel.
void report()
{
    Chip& c = chip();
    c.reportEvent = 0;
    if (!ready(c))
    {
        // Not running: nothing is scanned; a finger still down is found once it runs.
        if (c.fingerDown || c.liftPending)
            scheduleReport(c);
        return;
    }
    const bool trigger = c.regs[kRegMode] & 1;
    if (c.fingerDown)
    {
        publish(c, 1, c.reportedDown ? kEventContact : kEventPressDown);
        c.reportedDown = true;
        if (trigger)
            pulseLine(c);
        else
            driveLine(c, true);
        scheduleReport(c);
        return;
    }
    if (!c.liftPending)
        return;
    c.liftPending = false;
    if (!c.reportedDown)
        return; // the touch came and went while the controller was not running
    c.reportedDown = false;
    publish(c, 0, kEventLiftUp);
    if (trigger)
        pulseLine(c);
    else
        driveLine(c, false);
    updateDelivery([](Sim::Touch::Delivery& d) { d.lifted = true; });
}

void startScanning(Chip& c)
{
    if (!c.reportEvent)
        c.reportEvent = Sim::schedule(Sim::nowNs(), report);
}

void onPin(GpioPort port, unsigned pin, bool high)
{
    if (port != kResetPort || pin != kResetPin)
        return;
    Chip& c = chip();
    const uint64_t now = Sim::nowNs();
    if (!high)
    {
        c.lowSinceNs = now;
        return;
    }
    if (now - c.lowSinceNs < Sim::Touch::kMinResetPulseNs && c.readyAtNs != UINT64_MAX)
        return; // a glitch: the running controller goes on
    clearRegisters(c);
    c.reportedDown = false;
    driveLine(c, false);
    c.readyAtNs = now + Sim::Touch::kStartupNs;
    if (c.fingerDown)
        startScanning(c);
}

void noteStatusRead(uint8_t status)
{
    Chip& c = chip();
    ++c.statusReads;
    updateDelivery(
        [status](Sim::Touch::Delivery& d)
        {
            if (status != 0)
                d.pressRead = true;
            else if (d.lifted)
                d.releaseRead = true;
        });
}

bool acknowledges()
{
    return ready(chip());
}

void writeRegister(Chip& c, uint8_t reg, uint8_t value)
{
    // The touch data is read-only; configuration registers take what is written.
    if (reg == kRegMode)
        c.regs[reg] = value & 1;
    else if (reg == 0x00 || reg >= 0x80)
        c.regs[reg] = value;
}

bool busWrite(const std::vector<uint8_t>& bytes)
{
    Chip& c = chip();
    if (bytes.empty())
        return true;
    c.pointer = bytes[0];
    for (size_t i = 1; i < bytes.size(); ++i)
        writeRegister(c, c.pointer++, bytes[i]);
    return true;
}

bool busRead(const std::vector<uint8_t>& pointer, uint8_t* out, size_t n)
{
    Chip& c = chip();
    busWrite(pointer);
    bool status = false;
    for (size_t i = 0; i < n; ++i)
    {
        status = status || c.pointer == kRegStatus;
        out[i] = c.regs[c.pointer++];
    }
    if (status)
        noteStatusRead(c.regs[kRegStatus]);
    return true;
}

void resetModel()
{
    Chip& c = chip();
    if (!c.attached)
    {
        c.attached = true;
        Sim::Gpio::addBoardListener(onPin);
    }
    // The board starts with the reset line low: the controller waits for its release.
    c.lowSinceNs = 0;
    c.readyAtNs = UINT64_MAX;
    clearRegisters(c);
    c.fingerDown = c.liftPending = c.reportedDown = c.lineLow = false;
    c.x = c.y = 0;
    c.reportEvent = 0;
    c.gestureEvents.clear();
    c.reports = c.interrupts = c.statusReads = c.gestures = 0;
    Deliveries& d = deliveries();
    {
        std::lock_guard lock(d.mutex);
        for (auto& [id, delivery] : d.byGesture)
            if (!delivery.releaseRead)
                delivery.superseded = true;
        d.current = 0;
    }
    d.changed.notify_all();
}

[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetModel), true);

unsigned clampX(unsigned x)
{
    return std::min(x, Sim::Touch::kScreenWidth - 1);
}
unsigned clampY(unsigned y)
{
    return std::min(y, Sim::Touch::kScreenHeight - 1);
}
} // namespace

namespace Sim::Touch
{
void screenToRaw(unsigned x, unsigned y, unsigned& rawX, unsigned& rawY)
{
    rawX = std::min(clampY(y), kPanelWidth - 1);
    rawY = kPanelHeight - 1 - clampX(x);
}

void press(unsigned x, unsigned y)
{
    Chip& c = chip();
    c.x = clampX(x);
    c.y = clampY(y);
    if (c.fingerDown)
        return;
    c.fingerDown = true;
    c.liftPending = false;
    ++c.gestures;
    newGesture();
    startScanning(c);
}

void move(unsigned x, unsigned y)
{
    Chip& c = chip();
    c.x = clampX(x);
    c.y = clampY(y);
}

void release()
{
    Chip& c = chip();
    if (!c.fingerDown)
        return;
    c.fingerDown = false;
    c.liftPending = true;
    startScanning(c);
}

uint64_t startGesture(const std::vector<Step>& steps)
{
    Chip& c = chip();
    for (Sim::EventId id : c.gestureEvents)
        Sim::cancel(id);
    c.gestureEvents.clear();
    if (steps.empty())
        return 0;
    if (c.fingerDown)
        release(); // a new gesture lifts a finger left down
    c.liftPending = false;
    c.reportedDown = false;
    press(steps[0].x, steps[0].y);
    const uint64_t gesture = deliveries().current;
    uint64_t at = Sim::nowNs() + steps[0].holdNs;
    for (size_t i = 1; i < steps.size(); ++i)
    {
        const Step s = steps[i];
        c.gestureEvents.push_back(Sim::schedule(at, [s] { move(s.x, s.y); }));
        at += s.holdNs;
    }
    c.gestureEvents.push_back(Sim::schedule(at, [] { release(); }));
    return gesture;
}

Delivery delivery(uint64_t gesture)
{
    Deliveries& d = deliveries();
    std::lock_guard lock(d.mutex);
    auto it = d.byGesture.find(gesture);
    if (it == d.byGesture.end())
    {
        Delivery gone;
        gone.superseded = true;
        return gone;
    }
    return it->second;
}

Delivery waitForRelease(uint64_t gesture, int timeoutMs)
{
    Deliveries& d = deliveries();
    std::unique_lock lock(d.mutex);
    auto done = [&]
    {
        auto it = d.byGesture.find(gesture);
        return it == d.byGesture.end() || it->second.releaseRead || it->second.superseded;
    };
    d.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    lock.unlock();
    return delivery(gesture);
}

State state()
{
    const Chip& c = chip();
    State s;
    s.fingerDown = c.fingerDown;
    s.x = c.x;
    s.y = c.y;
    s.inReset = inReset();
    s.ready = ready(c);
    s.triggerMode = c.regs[kRegMode] & 1;
    s.reports = c.reports;
    s.interrupts = c.interrupts;
    s.statusReads = c.statusReads;
    s.gestures = c.gestures;
    return s;
}

void attachToBus()
{
    Sim::I2c::attach(BoardMap::I2cBus::kI2c, kAddress8, {acknowledges, busWrite, busRead});
}
} // namespace Sim::Touch
