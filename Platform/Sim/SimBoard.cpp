#include "SimBoard.h"

#include "BoardMap.h"
#include "HalRtc.h"
#include "HalUart.h"
#include "HalVectors.h"
#include "SimGpio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Sim
{
namespace
{
using HostClock = std::chrono::steady_clock;

struct Event
{
    EventId id;
    std::function<void()> fn;
    bool background = false; // see scheduleBackground()
};

constexpr size_t kSpareEvents = 32;

struct Board
{
    Board() { spareEvents.reserve(kSpareEvents); }

    BoardConfig config;

    // Clock: now = skew + host time since start × rate (Manual: skew only).
    HostClock::time_point hostStart = HostClock::now();
    std::atomic<double> rate{1.0};
    std::atomic<uint64_t> skewNs{0};
    // Host time in which the simulated core did not run (a wake-up the host made late, work from
    // outside on the firmware thread, an idle host sleeping on): the clock stands that much behind
    // the host until catchUpTo() takes it back. Written by the firmware thread only.
    std::atomic<uint64_t> lagNs{0};
    std::atomic<uint64_t> lastNs{0};

    std::mutex mutex; // events, posted work, wake-ups
    std::condition_variable wake;
    std::multimap<uint64_t, Event> events;
    // Nodes of events that have run or were cancelled, kept for the next ones: the timers and the
    // ADC schedule an event every period, and a steady board allocates nothing for them.
    std::vector<std::multimap<uint64_t, Event>::node_type> spareEvents;
    EventId nextEventId = 1;
    std::deque<std::function<void()>> posted;
    // What a seam call may find without the mutex: the time of the first event and whether work
    // is posted, kept by whoever changes the two under the mutex.
    std::atomic<uint64_t> firstEventNs{UINT64_MAX};
    std::atomic<bool> anythingPosted{false};

    std::array<std::atomic<bool>, 128> pending{};
    std::array<std::atomic<bool>, 128> enabled{};
    std::atomic<bool> anythingPending{false};
    bool inVector = false;
    bool serving = false;
    std::atomic<uint64_t> seamCalls{0};
    std::atomic<uint64_t> vectorsRun{0};
    std::atomic<uint64_t> activity{0};
    std::thread::id firmwareThread; // the thread that configured the board

    std::array<uint32_t, RTC_BKP_NUMBER> backup{};
    uint32_t resetFlags = 0;
    ResetHandler resetHandler;
    std::function<void()> fastWaitHook;
};

constexpr unsigned RTC_BKP_NUMBER_CHECK = RTC_BKP_NUMBER;
static_assert(RTC_BKP_NUMBER_CHECK == 20);

// Out of line, so that board() itself, called on every seam call, stays small enough to inline.
__attribute__((noinline)) Board* makeBoard()
{
    return new Board;
}

Board& board()
{
    // Never destroyed: host threads of the models may still look at it while the process exits.
    static Board* instance = makeBoard();
    return *instance;
}

std::vector<void (*)()>& configureHooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}

std::vector<void (*)()>& powerOffHooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}

std::atomic<bool> g_resetting{false};

// Where the clock would be if the core had lost no time to the host (real time and fast mode).
uint64_t hostFollowingNow(Board& b)
{
    const auto host = std::chrono::duration_cast<std::chrono::nanoseconds>(HostClock::now() - b.hostStart);
    return b.skewNs.load() + static_cast<uint64_t>(static_cast<double>(host.count()) * b.rate.load());
}

uint64_t rawNow(Board& b)
{
    if (b.config.timeMode == TimeMode::Manual)
        return b.skewNs.load();
    const uint64_t t = hostFollowingNow(b);
    const uint64_t lag = b.lagNs.load();
    return t > lag ? t - lag : 0;
}

// Host time that went by since fromNs (a clock reading) without the simulated core running: the
// clock gives it back. Nothing the firmware has seen is taken back (the clock never runs
// backwards). Firmware thread only.
void giveBackSince(Board& b, uint64_t fromNs)
{
    const uint64_t raw = rawNow(b);
    const uint64_t floor = std::max(fromNs, b.lastNs.load());
    if (raw > floor)
        b.lagNs += raw - floor;
}

// Moves the clock to atNs by taking back time given back before; never past the host's clock.
void catchUpClockTo(Board& b, uint64_t atNs)
{
    const uint64_t host = hostFollowingNow(b);
    b.lagNs = host > atNs ? host - atNs : 0;
}

struct BackupDomain
{
    uint32_t resetFlags = 0;
    std::array<uint32_t, RTC_BKP_NUMBER> backup{};
};

std::optional<BackupDomain> readBackupDomain(const std::string& stateDir)
{
    if (stateDir.empty())
        return std::nullopt;
    std::ifstream in(std::filesystem::path(stateDir) / "backup-domain.txt");
    if (!in)
        return std::nullopt;
    std::string key;
    BackupDomain d;
    if (!(in >> key >> std::hex >> d.resetFlags) || key != "reset-flags")
        return std::nullopt;
    for (auto& r : d.backup)
        if (!(in >> key >> std::hex >> r) || key != "backup")
            return std::nullopt;
    return d;
}

void writeBackupDomain(const std::string& stateDir, const BackupDomain& d)
{
    if (stateDir.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(stateDir, ec);
    const auto file = std::filesystem::path(stateDir) / "backup-domain.txt";
    const auto tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        char line[64];
        std::snprintf(line, sizeof line, "reset-flags %08x\n", d.resetFlags);
        out << line;
        for (uint32_t r : d.backup)
        {
            std::snprintf(line, sizeof line, "backup %08x\n", r);
            out << line;
        }
    }
    std::filesystem::rename(tmp, file, ec);
}

bool loadBackupDomain(Board& b)
{
    const auto d = readBackupDomain(b.config.stateDir);
    if (!d)
        return false;
    b.resetFlags = d->resetFlags;
    b.backup = d->backup;
    return true;
}

// What a reset of this cause does to the reset flags and the backup domain.
void applyReset(BackupDomain& d, ResetCause cause)
{
    switch (cause)
    {
    case ResetCause::Software:
    case ResetCause::Bootloader:
        d.resetFlags |= Hal::ResetFlag::Software | Hal::ResetFlag::Pin;
        break;
    case ResetCause::IndependentWatchdog:
        d.resetFlags |= Hal::ResetFlag::IndependentWatchdog | Hal::ResetFlag::Pin;
        break;
    case ResetCause::BrownOut:
        d.resetFlags |= Hal::ResetFlag::BrownOut | Hal::ResetFlag::Pin;
        break;
    case ResetCause::PowerCycle:
        d.resetFlags = Hal::ResetFlag::PowerOn | Hal::ResetFlag::Pin;
        d.backup.fill(0);
        break;
    }
}

void runVector(IRQn_Type irq)
{
    switch (irq)
    {
    case EXTI9_5_IRQn:
        EXTI9_5_IRQHandler();
        break;
    case TIM3_IRQn:
        TIM3_IRQHandler();
        break;
    case RTC_Alarm_IRQn:
        RTC_Alarm_IRQHandler();
        break;
    case TIM8_UP_TIM13_IRQn:
        TIM8_UP_TIM13_IRQHandler();
        break;
    case TIM5_IRQn:
        TIM5_IRQHandler();
        break;
    case TIM6_DAC_IRQn:
        TIM6_DAC_IRQHandler();
        break;
    case DMA2_Stream0_IRQn:
        DMA2_Stream0_IRQHandler();
        break;
    case DMA1_Stream4_IRQn:
        DMA1_Stream4_IRQHandler();
        break;
    case OTG_FS_IRQn:
        OTG_FS_IRQHandler();
        break;
    }
}

constexpr IRQn_Type kAllIrqs[] = {EXTI9_5_IRQn,       TIM3_IRQn,         RTC_Alarm_IRQn,
                                  TIM8_UP_TIM13_IRQn, TIM5_IRQn,         TIM6_DAC_IRQn,
                                  DMA2_Stream0_IRQn,  DMA1_Stream4_IRQn, OTG_FS_IRQn};

// Called with the mutex held after a change of the events or of the posted work.
void noteQueues(Board& b)
{
    b.firstEventNs.store(b.events.empty() ? UINT64_MAX : b.events.begin()->first, std::memory_order_relaxed);
    b.anythingPosted.store(!b.posted.empty(), std::memory_order_relaxed);
}

// An enabled line is pending, whether interrupts are masked or not. Called with the mutex held.
bool enabledLinePending(Board& b)
{
    if (!b.anythingPending)
        return false;
    for (IRQn_Type irq : kAllIrqs)
        if (b.pending[static_cast<size_t>(irq)] && b.enabled[static_cast<size_t>(irq)])
            return true;
    return false;
}

// Whether a waiting firmware thread has something to serve: posted work or a raised line that
// may run now. A line that is masked does not count, or a wait would spin until it is unmasked.
// Called with the mutex held.
bool servable(Board& b)
{
    if (!b.posted.empty())
        return true;
    return Hal::interruptsEnabled() && enabledLinePending(b);
}

// What ends a wait for interrupt: as on the core, a pending enabled line wakes it even while
// interrupts are masked (it runs once they are unmasked). Called with the mutex held.
bool wakesCore(Board& b)
{
    return !b.posted.empty() || enabledLinePending(b);
}

// Called with the mutex held.
void keepSpare(Board& b, std::multimap<uint64_t, Event>::node_type node)
{
    node.mapped().fn = nullptr;
    if (b.spareEvents.size() < kSpareEvents)
        b.spareEvents.push_back(std::move(node));
}

// Runs events due at or before limitNs, moving the clock to each one's time first. Catching up
// (see catchUpTo()), the clock moves by taking back time given back, and the run stops after an
// event that is not background, the clock at its time: true then.
bool runDueEvents(Board& b, uint64_t limitNs, bool catchingUp = false)
{
    for (;;)
    {
        std::function<void()> fn;
        bool foreground = false;
        {
            std::lock_guard lock(b.mutex);
            auto it = b.events.begin();
            if (it == b.events.end() || it->first > limitNs)
                return false;
            const uint64_t at = it->first;
            const uint64_t now = rawNow(b);
            if (at > now)
            {
                if (catchingUp)
                    catchUpClockTo(b, at);
                else
                    b.skewNs += at - now;
            }
            auto node = b.events.extract(it);
            fn = std::move(node.mapped().fn);
            foreground = !node.mapped().background;
            if (foreground)
                b.activity.fetch_add(1, std::memory_order_relaxed);
            keepSpare(b, std::move(node));
            noteQueues(b);
        }
        fn();
        if (catchingUp && foreground)
            return true;
    }
}
std::optional<ResetCause> g_lastReset;

std::filesystem::path lastResetFile(const std::string& stateDir)
{
    return std::filesystem::path(stateDir) / "last-reset";
}

void writeLastReset(const std::string& stateDir, ResetCause cause)
{
    if (stateDir.empty())
        return;
    std::ofstream out(lastResetFile(stateDir), std::ios::trunc);
    out << resetCauseName(cause) << "\n";
}

// The record of the reset is read once, by the start that follows it.
void takeLastReset(Board& b)
{
    g_lastReset = readLastReset(b.config.stateDir);
    if (!b.config.stateDir.empty())
    {
        std::error_code ec;
        std::filesystem::remove(lastResetFile(b.config.stateDir), ec);
    }
    if (g_lastReset == ResetCause::Bootloader)
        // On the firmware thread at its first seam call, once the trace port has its sink.
        post(
            []
            {
                static const char text[] = "velir-sim: entered the bootloader (reset with PB9 high); "
                                           "starting the firmware again\r\n";
                UART_HandleTypeDef port;
                port.Instance = Peripheral::USART3;
                HAL_UART_Transmit(&port, reinterpret_cast<const uint8_t*>(text), sizeof text - 1, 100);
            });
}
} // namespace

void configure(const BoardConfig& config)
{
    for (auto hook : powerOffHooks())
        hook();
    Board& b = board();
    b.config = config;
    b.firmwareThread = std::this_thread::get_id();
    if (config.timeMode == TimeMode::RealTime)
    {
        // The host ends this thread's waits when they are due, not up to the default 50 us
        // later: the core waits for every display transfer, most of them far shorter.
        ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    }
    b.hostStart = HostClock::now();
    b.skewNs = 0;
    b.lagNs = 0;
    b.lastNs = 0;
    b.rate = 1.0;
    clearPending();
    for (auto& e : b.enabled)
        e = false;
    if (!loadBackupDomain(b))
    {
        b.backup.fill(0);
        b.resetFlags = Hal::ResetFlag::PowerOn | Hal::ResetFlag::Pin;
        saveBackupDomain();
    }
    g_resetting = false;
    for (auto hook : configureHooks())
        hook();
    takeLastReset(b);
}

const BoardConfig& config()
{
    return board().config;
}

void addConfigureHook(void (*hook)())
{
    configureHooks().push_back(hook);
}
void addPowerOffHook(void (*hook)())
{
    powerOffHooks().push_back(hook);
}

uint64_t nowNs()
{
    Board& b = board();
    // Never run backwards, whatever the host clock or a rate change does.
    uint64_t now = rawNow(b);
    uint64_t last = b.lastNs.load();
    while (now > last && !b.lastNs.compare_exchange_weak(last, now))
    {
    }
    return now > last ? now : last;
}

void advanceToNs(uint64_t targetNs)
{
    Board& b = board();
    runDueEvents(b, targetNs);
    const uint64_t now = rawNow(b);
    if (targetNs > now)
        b.skewNs += targetNs - now;
}

void advanceNs(uint64_t ns)
{
    advanceToNs(nowNs() + ns);
}

bool catchUpTo(uint64_t atNs)
{
    Board& b = board();
    if (b.config.timeMode == TimeMode::Manual)
        return false;
    if (atNs <= nowNs())
        return true;
    if (atNs > hostFollowingNow(b))
        return false;
    if (runDueEvents(b, atNs, true))
        return false; // an event the firmware may answer: its pass comes first
    if (atNs > rawNow(b))
        catchUpClockTo(b, atNs);
    return true;
}

void waitUntilNs(uint64_t deadlineNs)
{
    Board& b = board();
    for (;;)
    {
        serviceInterrupts();
        const uint64_t now = nowNs();
        if (now >= deadlineNs)
            return;
        if (b.config.timeMode == TimeMode::RealTime)
        {
            if (b.fastWaitHook)
                b.fastWaitHook();
            std::unique_lock lock(b.mutex);
            uint64_t until = deadlineNs;
            if (!b.events.empty() && b.events.begin()->first < until)
                until = b.events.begin()->first;
            const auto hostWait = std::chrono::nanoseconds(
                static_cast<int64_t>(static_cast<double>(until > now ? until - now : 0) / b.rate.load()));
            b.wake.wait_for(lock, std::min<std::chrono::nanoseconds>(hostWait, std::chrono::milliseconds(10)),
                            [&] { return servable(b); });
            // A wait that the host let run past the delay's end: the simulated core was not
            // running in that time, so the clock gives it back. Otherwise a loaded host would
            // stretch every delay the firmware measures (the start-up timer test allows 1 %).
            // A wake-up for an event on the way is only late, like an interrupt's latency: what it
            // overran is not given back, or the delay would take that much more host time (a
            // tenth more, with an event every millisecond).
            giveBackSince(b, deadlineNs);
        }
        else
        {
            // A wait on a peer that runs in host time (a USB host polling) lets it act first.
            if (b.fastWaitHook)
                b.fastWaitHook();
            // Jump to the next event or the deadline, whichever comes first. A moment of host time
            // goes by all the same, so that models on host threads (a USB host polling the
            // device) keep up with a firmware that waits for them in a loop of short delays.
            if (b.config.hostThreadPeers)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            uint64_t until = deadlineNs;
            {
                std::lock_guard lock(b.mutex);
                if (!b.events.empty() && b.events.begin()->first < until)
                    until = b.events.begin()->first;
            }
            // Move to that time itself: the host time the moment above took is not added on top,
            // or every fast delay would come out longer by it (the start-up timer test allows 1 %).
            advanceToNs(until);
        }
    }
}

void setClockRate(double rate)
{
    Board& b = board();
    const uint64_t now = nowNs();
    b.hostStart = HostClock::now();
    b.skewNs = now;
    b.lagNs = 0;
    b.rate = rate;
}

void forwardClockTo(uint64_t atNs)
{
    Board& b = board();
    const uint64_t now = rawNow(b);
    if (atNs > now)
        b.skewNs += atNs - now;
}

namespace
{
EventId scheduleEvent(uint64_t atNs, std::function<void()> fn, bool background)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    const EventId id = b.nextEventId++;
    if (b.spareEvents.empty())
        b.events.emplace(atNs, Event{id, std::move(fn), background});
    else
    {
        auto node = std::move(b.spareEvents.back());
        b.spareEvents.pop_back();
        node.key() = atNs;
        node.mapped().id = id;
        node.mapped().fn = std::move(fn);
        node.mapped().background = background;
        b.events.insert(std::move(node));
    }
    noteQueues(b);
    b.wake.notify_all();
    return id;
}
} // namespace

EventId schedule(uint64_t atNs, std::function<void()> fn)
{
    return scheduleEvent(atNs, std::move(fn), false);
}

EventId scheduleBackground(uint64_t atNs, std::function<void()> fn)
{
    return scheduleEvent(atNs, std::move(fn), true);
}

void cancel(EventId id)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    for (auto it = b.events.begin(); it != b.events.end(); ++it)
        if (it->second.id == id)
        {
            keepSpare(b, b.events.extract(it));
            noteQueues(b);
            return;
        }
}

bool reschedule(EventId id, uint64_t atNs)
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    for (auto it = b.events.begin(); it != b.events.end(); ++it)
        if (it->second.id == id)
        {
            auto node = b.events.extract(it);
            node.key() = atNs;
            b.events.insert(std::move(node));
            const bool first = b.events.begin()->second.id == id;
            noteQueues(b);
            if (first) // a wait that counted on a later first event must look again
                b.wake.notify_all();
            return true;
        }
    return false;
}

void raiseIrq(IRQn_Type irq)
{
    Board& b = board();
    if (std::this_thread::get_id() != b.firmwareThread)
        b.activity.fetch_add(1, std::memory_order_relaxed);
    b.pending[static_cast<size_t>(irq)] = true;
    b.anythingPending = true;
    notify();
}

bool irqPending(IRQn_Type irq)
{
    return board().pending[static_cast<size_t>(irq)];
}
bool irqEnabled(IRQn_Type irq)
{
    return board().enabled[static_cast<size_t>(irq)];
}

void setIrqEnabled(IRQn_Type irq, bool enabled)
{
    Board& b = board();
    b.enabled[static_cast<size_t>(irq)] = enabled;
    if (enabled && b.pending[static_cast<size_t>(irq)])
        b.anythingPending = true;
}

void post(std::function<void()> fn)
{
    Board& b = board();
    {
        std::lock_guard lock(b.mutex);
        b.posted.push_back(std::move(fn));
        noteQueues(b);
    }
    b.activity.fetch_add(1, std::memory_order_relaxed);
    b.wake.notify_all();
}

namespace
{
// What a seam call does when it finds something due, posted or raised; out of line, so that the
// many calls that find nothing cost only their check.
__attribute__((noinline)) void serve(Board& b)
{
    b.serving = true;
    runDueEvents(b, nowNs());
    // Only the work posted by now: what comes meanwhile waits for the next seam call, so that
    // clients that keep the queue filled (screen shots back to back) cannot hold the core here.
    size_t jobs = 0;
    {
        std::lock_guard lock(b.mutex);
        jobs = b.posted.size();
    }
    for (; jobs > 0; --jobs)
    {
        std::function<void()> fn;
        {
            std::lock_guard lock(b.mutex);
            if (b.posted.empty())
                break;
            fn = std::move(b.posted.front());
            b.posted.pop_front();
            noteQueues(b);
        }
        // Work from outside (the control API encoding a screen shot, say) runs on this thread but
        // is no work of the simulated core: it takes no simulated time. Otherwise it would stretch
        // whatever the firmware is timing (the start-up timer test allows 1 %).
        const uint64_t before = rawNow(b);
        fn();
        giveBackSince(b, before);
    }
    if (b.anythingPending && Hal::interruptsEnabled())
    {
        b.anythingPending = false;
        for (IRQn_Type irq : kAllIrqs)
        {
            const auto i = static_cast<size_t>(irq);
            if (!b.pending[i])
                continue;
            if (!b.enabled[i] || !Hal::interruptsEnabled())
            {
                b.anythingPending = true; // stays pending until unmasked
                continue;
            }
            b.pending[i] = false;
            b.inVector = true;
            runVector(irq);
            b.inVector = false;
            b.vectorsRun.fetch_add(1, std::memory_order_relaxed);
        }
    }
    b.serving = false;
}
} // namespace

void serviceInterrupts()
{
    Board& b = board();
    b.seamCalls.fetch_add(1, std::memory_order_relaxed);
    if (b.serving)
        return; // a seam call from inside a vector or an event: no nesting
    // Most seam calls find nothing to do: no event due, nothing posted, no line raised.
    if (!b.anythingPending && !b.anythingPosted.load(std::memory_order_relaxed) &&
        b.firstEventNs.load(std::memory_order_relaxed) > nowNs())
        return;
    serve(b);
}

uint64_t serviceInterruptsThenNow()
{
    Board& b = board();
    b.seamCalls.fetch_add(1, std::memory_order_relaxed);
    const uint64_t now = nowNs();
    if (b.serving)
        return now;
    if (!b.anythingPending && !b.anythingPosted.load(std::memory_order_relaxed) &&
        b.firstEventNs.load(std::memory_order_relaxed) > now)
        return now;
    serve(b);
    return nowNs();
}

bool inInterrupt()
{
    return board().inVector;
}
uint64_t seamCalls()
{
    return board().seamCalls.load(std::memory_order_relaxed);
}
uint64_t interruptsServed()
{
    return board().vectorsRun.load(std::memory_order_relaxed);
}
uint64_t activity()
{
    return board().activity.load(std::memory_order_relaxed);
}

namespace
{
// Waits on the host clock for the next event, or until wakes(b) holds.
template <typename Wakes> void waitForEvent(Board& b, Wakes wakes)
{
    serviceInterrupts();
    const uint64_t now = nowNs();
    uint64_t next = UINT64_MAX;
    {
        std::lock_guard lock(b.mutex);
        if (!b.events.empty())
            next = b.events.begin()->first;
    }
    if (b.config.timeMode == TimeMode::Manual)
    {
        advanceNs(next != UINT64_MAX && next > now ? next - now : 1'000'000);
    }
    else
    {
        std::unique_lock lock(b.mutex);
        // Whatever can end the wait notifies; the bound is only a safety net.
        std::chrono::nanoseconds hostWait = std::chrono::milliseconds(100);
        if (next != UINT64_MAX)
            hostWait = std::min(hostWait, std::chrono::nanoseconds(next > now ? next - now : 0));
        // An event due within a few microseconds (a short display transfer) is waited for by the
        // caller's next round: a host sleep, even one of no time, lasts longer than that.
        constexpr std::chrono::nanoseconds kSpinLimit = std::chrono::microseconds(20);
        if (hostWait > kSpinLimit)
            b.wake.wait_for(lock, hostWait, [&] { return wakes(b); });
    }
    serviceInterrupts();
}
} // namespace

void idleWait()
{
    Board& b = board();
    waitForEvent(b, wakesCore);
}

bool idleUntilNs(uint64_t deadlineNs, std::optional<uint64_t> endOnActivityBeyond, uint64_t oversleepNs)
{
    Board& b = board();
    for (;;)
    {
        serviceInterrupts();
        if (endOnActivityBeyond && b.activity.load(std::memory_order_relaxed) != *endOnActivityBeyond)
            return true;
        const uint64_t now = nowNs();
        if (now >= deadlineNs)
            return false;
        if (b.fastWaitHook && b.config.timeMode != TimeMode::Manual)
            b.fastWaitHook();
        if (b.config.timeMode == TimeMode::Manual)
        {
            advanceNs(deadlineNs - now);
            continue;
        }
        std::unique_lock lock(b.mutex);
        // Background events do not end the host's sleep: they run in order when it ends.
        uint64_t until = deadlineNs + oversleepNs;
        for (const auto& [at, event] : b.events)
        {
            if (at >= until)
                break;
            if (!event.background)
            {
                until = at;
                break;
            }
        }
        const auto hostWait = std::chrono::nanoseconds(
            static_cast<int64_t>(static_cast<double>(until > now ? until - now : 0) / b.rate.load()));
        b.wake.wait_for(lock, hostWait, [&] { return servable(b); });
        lock.unlock();
        // What the host slept past the deadline is given back: the clock stands at the deadline,
        // and the caller catches up from there (catchUpTo) with nothing skipped.
        if (oversleepNs != 0)
            giveBackSince(b, deadlineNs);
    }
}

void parkedWait()
{
    Board& b = board();
    if (b.config.timeMode == TimeMode::RealTime)
    {
        // A fault loop runs with interrupts masked: a line pending meanwhile does not end its wait.
        waitForEvent(b, servable);
        return;
    }
    serviceInterrupts();
    const uint64_t now = nowNs();
    uint64_t next = UINT64_MAX;
    {
        std::lock_guard lock(b.mutex);
        if (!b.events.empty())
            next = b.events.begin()->first;
    }
    if (next == UINT64_MAX)
    {
        idleWait(); // nothing scheduled: only another thread can end the wait
        return;
    }
    advanceNs(next > now ? next - now : 0);
    serviceInterrupts();
}

void notify()
{
    Board& b = board();
    {
        std::lock_guard lock(b.mutex);
    }
    b.wake.notify_all();
}

uint32_t backupRegister(unsigned index)
{
    return index < RTC_BKP_NUMBER ? board().backup[index] : 0;
}

void setBackupRegister(unsigned index, uint32_t value)
{
    if (index >= RTC_BKP_NUMBER)
        return;
    board().backup[index] = value;
    saveBackupDomain();
}

uint32_t resetFlags()
{
    return board().resetFlags;
}

void setResetFlags(uint32_t flags)
{
    board().resetFlags = flags;
    saveBackupDomain();
}

void saveBackupDomain()
{
    Board& b = board();
    writeBackupDomain(b.config.stateDir, {b.resetFlags, b.backup});
}

void setResetHandler(ResetHandler handler)
{
    board().resetHandler = std::move(handler);
}

void setFastWaitHook(std::function<void()> hook)
{
    board().fastWaitHook = std::move(hook);
}

const char* resetCauseName(ResetCause cause)
{
    switch (cause)
    {
    case ResetCause::Software:
        return "software";
    case ResetCause::IndependentWatchdog:
        return "watchdog";
    case ResetCause::Bootloader:
        return "bootloader";
    case ResetCause::PowerCycle:
        return "power-cycle";
    case ResetCause::BrownOut:
        return "brown-out";
    }
    return "unknown";
}

std::optional<ResetCause> readLastReset(const std::string& stateDir)
{
    if (stateDir.empty())
        return std::nullopt;
    std::string word;
    {
        std::ifstream in(lastResetFile(stateDir));
        if (!(in >> word))
            return std::nullopt;
    }
    for (ResetCause c : {ResetCause::Software, ResetCause::IndependentWatchdog, ResetCause::Bootloader,
                         ResetCause::PowerCycle, ResetCause::BrownOut})
        if (word == resetCauseName(c))
            return c;
    return std::nullopt;
}

void recordReset(const std::string& stateDir, ResetCause cause)
{
    // Without a backup domain on file the next start is a power-on anyway.
    auto domain = readBackupDomain(stateDir);
    if (domain)
    {
        applyReset(*domain, cause);
        writeBackupDomain(stateDir, *domain);
    }
    writeLastReset(stateDir, cause);
}

void reset(ResetCause cause)
{
    // The firmware thread and the host watchdog thread may both get here; one reset is enough.
    if (g_resetting.exchange(true))
        for (;;)
            pause();
    Board& b = board();
    const bool bootRequest =
        Gpio::level(BoardMap::kBootloaderRequest.port, BoardMap::kBootloaderRequest.number);
    BackupDomain domain{b.resetFlags, b.backup};
    applyReset(domain, cause);
    b.resetFlags = domain.resetFlags;
    b.backup = domain.backup;
    if (bootRequest && cause != ResetCause::PowerCycle && cause != ResetCause::BrownOut)
        cause = ResetCause::Bootloader;
    saveBackupDomain();
    writeLastReset(b.config.stateDir, cause);
    if (b.resetHandler)
        b.resetHandler(cause);
    std::fflush(nullptr);
    _exit(kResetExitStatus);
}

std::optional<ResetCause> lastReset()
{
    return g_lastReset;
}

void clearPending()
{
    Board& b = board();
    std::lock_guard lock(b.mutex);
    b.events.clear();
    b.posted.clear();
    noteQueues(b);
    for (auto& p : b.pending)
        p = false;
    b.anythingPending = false;
}
} // namespace Sim
