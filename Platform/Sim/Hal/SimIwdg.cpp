// Independent watchdog on the simulated clock, with a host thread that resets a stuck core.
#include "SimIwdg.h"
#include "HalCortex.h"
#include "HalIwdg.h"
#include "SimBoard.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
struct Watchdog
{
    std::atomic<bool> running{false};
    std::atomic<uint32_t> prescalerCode{0};
    std::atomic<uint32_t> reload{IWDG_RELOAD_MAX};
    std::atomic<uint64_t> periodNs{0};
    std::atomic<uint64_t> deadlineNs{0};
    std::atomic<uint64_t> refreshes{0};
    std::atomic<bool> debugFreeze{false};
    std::atomic<Sim::TimeMode> mode{Sim::TimeMode::Manual};
    uint64_t generation = 0; // firmware thread only
};

// Never destroyed: the host thread may look at it while the process exits.
Watchdog& wd()
{
    static Watchdog* instance = new Watchdog;
    return *instance;
}

// The host thread of this process. Threads do not survive fork(): a forked firmware process
// inherits the pointer but not the thread, and starts its own.
std::thread* g_thread = nullptr;
pid_t g_threadPid = 0;
std::atomic<bool> g_stopThread{false};

uint64_t periodOf(uint32_t code, uint32_t reload)
{
    return (uint64_t(reload) + 1) * (4ull << code) * 1'000'000'000ull / kLsiHz;
}

void stopThread()
{
    if (g_thread && g_threadPid == getpid())
    {
        g_stopThread = true;
        g_thread->join();
        delete g_thread;
    }
    g_thread = nullptr; // one inherited from the parent process is left alone
}

void expire(uint64_t generation)
{
    Watchdog& w = wd();
    if (generation != w.generation || !w.running)
        return;
    const uint64_t deadline = w.deadlineNs;
    if (Sim::nowNs() >= deadline)
        Sim::reset(Sim::ResetCause::IndependentWatchdog);
    Sim::scheduleBackground(deadline, [generation] { expire(generation); });
}

// Watches a core that no longer reaches the seam, where the scheduled expiry cannot run.
void watchStuckCore()
{
    using HostClock = std::chrono::steady_clock;
    uint64_t lastCalls = Sim::seamCalls();
    auto lastChange = HostClock::now();
    auto lastPoll = lastChange;
    // Coarse enough to cost an idle host nothing, fine enough beside the stuck times above.
    constexpr auto kPoll = std::chrono::milliseconds(100);
    while (!g_stopThread)
    {
        std::this_thread::sleep_for(kPoll);
        Watchdog& w = wd();
        const uint64_t calls = Sim::seamCalls();
        const auto hostNow = HostClock::now();
        // After a gap in this thread's own polling (a loaded or stopped host) nothing is known
        // about the core meanwhile: start counting again.
        const bool gap = hostNow - lastPoll > 5 * kPoll;
        lastPoll = hostNow;
        if (calls != lastCalls || gap)
        {
            lastCalls = calls;
            lastChange = hostNow;
            continue;
        }
        if (!w.running)
            continue;
        const auto idleMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(hostNow - lastChange).count();
        switch (w.mode.load())
        {
        case Sim::TimeMode::Manual:
            break;
        case Sim::TimeMode::RealTime:
            if (idleMs >= Sim::Iwdg::kStuckMaskedHostMs && Sim::nowNs() >= w.deadlineNs)
                Sim::reset(Sim::ResetCause::IndependentWatchdog);
            break;
        case Sim::TimeMode::Fast:
            if (idleMs >=
                (Hal::interruptsEnabled() ? Sim::Iwdg::kStuckHostMs : Sim::Iwdg::kStuckMaskedHostMs))
            {
                Sim::forwardClockTo(w.deadlineNs);
                Sim::reset(Sim::ResetCause::IndependentWatchdog);
            }
            break;
        }
    }
}

void ensureThread()
{
    if (g_thread && g_threadPid == getpid())
        return;
    static bool atExitRegistered = false;
    if (!atExitRegistered)
    {
        atExitRegistered = true;
        std::atexit(stopThread);
    }
    g_stopThread = false;
    g_thread = new std::thread(watchStuckCore);
    g_threadPid = getpid();
}

void resetModel()
{
    Watchdog& w = wd();
    ++w.generation;
    w.running = false;
    w.prescalerCode = 0;
    w.reload = IWDG_RELOAD_MAX;
    w.periodNs = 0;
    w.deadlineNs = 0;
    w.refreshes = 0;
    w.debugFreeze = false;
}

[[maybe_unused]] const bool g_registered =
    (Sim::addPowerOffHook(stopThread), Sim::addConfigureHook(resetModel), true);
} // namespace

HAL_StatusTypeDef HAL_IWDG_Init(IWDG_HandleTypeDef* hiwdg)
{
    Sim::serviceInterrupts();
    if (!hiwdg || hiwdg->Instance != Peripheral::IWDG || hiwdg->Init.Prescaler > IWDG_PRESCALER_256 ||
        hiwdg->Init.Reload > IWDG_RELOAD_MAX)
        return HAL_ERROR;
    Watchdog& w = wd();
    w.mode = Sim::config().timeMode;
    w.prescalerCode = hiwdg->Init.Prescaler;
    w.reload = hiwdg->Init.Reload;
    w.periodNs = periodOf(hiwdg->Init.Prescaler, hiwdg->Init.Reload);
    w.deadlineNs = Sim::nowNs() + w.periodNs;
    w.running = true;
    const uint64_t generation = ++w.generation;
    Sim::scheduleBackground(w.deadlineNs, [generation] { expire(generation); });
    ensureThread();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_IWDG_Refresh(IWDG_HandleTypeDef* hiwdg)
{
    Sim::serviceInterrupts();
    if (!hiwdg || hiwdg->Instance != Peripheral::IWDG)
        return HAL_ERROR;
    Watchdog& w = wd();
    if (w.running)
    {
        w.deadlineNs = Sim::nowNs() + w.periodNs;
        ++w.refreshes;
    }
    return HAL_OK;
}

namespace Hal
{
void watchdogFreezeInDebug(bool freeze)
{
    wd().debugFreeze = freeze;
}
} // namespace Hal

namespace Sim::Iwdg
{
bool running()
{
    return wd().running;
}
uint32_t prescalerCode()
{
    return wd().prescalerCode;
}
uint32_t reload()
{
    return wd().reload;
}
uint64_t periodNs()
{
    return wd().periodNs;
}
uint64_t deadlineNs()
{
    return wd().deadlineNs;
}
uint64_t refreshes()
{
    return wd().refreshes;
}
bool debugFreeze()
{
    return wd().debugFreeze;
}
} // namespace Sim::Iwdg
