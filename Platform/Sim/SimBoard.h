// The simulated board's core: one simulated clock, scheduled events, interrupt lines with their
// masks, work handed to the firmware thread, the backup domain kept in the state folder, and reset.
//
// The firmware runs on one host thread. Every seam call first serves what is pending (due
// events, posted work, raised interrupt lines that are not masked), so interrupts arrive at the
// seam as they would arrive between instructions on the MCU. Device models on other host threads
// never touch firmware state: they post work or raise a line.
#pragma once

#include "HalCortex.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Sim
{
enum class TimeMode : uint8_t
{
    RealTime, // follows the host clock; delays sleep
    Fast,     // follows the host clock, but delays and idle waits for a timer jump ahead at once
    Manual,   // moves only when the firmware waits or a test advances it
};

enum class ResetCause : uint8_t
{
    Software,
    IndependentWatchdog,
    Bootloader,
    PowerCycle,
    BrownOut, // the supply dipped: RAM gone, the backup domain kept (it runs from the battery)
};

// Exit status of a firmware process that ended in a reset; the supervisor starts it again.
inline constexpr int kResetExitStatus = 75;

struct BoardConfig
{
    std::string stateDir; // empty: nothing is kept on disk
    TimeMode timeMode = TimeMode::Manual;
    std::array<uint32_t, 3> uniqueId{0x00200041u, 0x3438510Au, 0x20363540u};
    // False when no model runs on a host thread of its own (the fuzz harnesses drive the USB host
    // from the firmware thread): a fast or manual wait then gives no host time away.
    bool hostThreadPeers = true;
};

// Sets up the board for a (re)start of the firmware: loads the backup domain from the state
// folder and applies a power-on reset when there is none.
void configure(const BoardConfig& config);
const BoardConfig& config();

// Peripheral models register a function that returns them to their reset state; configure()
// calls every one after it has forgotten all pending events.
void addConfigureHook(void (*hook)());
// Models with host threads register a function that stops them; configure() calls every one
// first, before it changes the board under them.
void addPowerOffHook(void (*hook)());

// --- time -------------------------------------------------------------------------------------
uint64_t nowNs();
// Moves the clock forward by ns (Fast and Manual mode), running every event that falls due.
void advanceNs(uint64_t ns);
// The same, to a point in time; nothing happens when the clock is already past it.
void advanceToNs(uint64_t targetNs);
// Waits until the clock reaches deadlineNs, serving interrupts meanwhile.
void waitUntilNs(uint64_t deadlineNs);
// Clock rate relative to true time for fault tests (1.0 = correct).
void setClockRate(double rate);
// Moves the clock forward to atNs without running events (a core that is stuck sees no events
// anyway). Safe from any thread.
void forwardClockTo(uint64_t atNs);

using EventId = uint64_t;
// Runs fn on the firmware thread when the clock reaches atNs.
EventId schedule(uint64_t atNs, std::function<void()> fn);
// The same for the board's own clockwork whose exact moment nobody outside sees (ADC conversions,
// timer periods, the watchdog's and the RTC's checks): it runs in time for every seam call, but
// an idle firmware waiting between passes is not woken for it.
EventId scheduleBackground(uint64_t atNs, std::function<void()> fn);
void cancel(EventId id);
// Moves a pending event to atNs without making it anew (nothing is allocated); false when the
// event has run or was cancelled.
bool reschedule(EventId id, uint64_t atNs);

// --- interrupts -------------------------------------------------------------------------------
// Marks the line pending; its vector runs at the next seam call while it is enabled and
// interrupts are not masked globally. Safe from any thread.
void raiseIrq(IRQn_Type irq);
bool irqPending(IRQn_Type irq);
bool irqEnabled(IRQn_Type irq);
// The interrupt controller's enable bit of a line (HAL_NVIC_EnableIRQ/DisableIRQ).
void setIrqEnabled(IRQn_Type irq, bool enabled);
// Runs fn on the firmware thread at the next seam call. Safe from any thread.
void post(std::function<void()> fn);
// Serves what is pending; called at the entry of every seam function.
void serviceInterrupts();
// The same, then the time (nowNs()): for the seam functions that read the clock.
uint64_t serviceInterruptsThenNow();
// True while an interrupt vector runs.
bool inInterrupt();
// Counts the seam calls of the firmware thread: a count that stands still means the core spins
// without touching the platform. Safe from any thread.
uint64_t seamCalls();
// Number of interrupt vectors run so far.
uint64_t interruptsServed();
// Blocks the firmware thread until something is pending or the next event is due.
void idleWait();
// Waits on the host clock until the clock reaches deadlineNs (also in fast mode), serving
// interrupts meanwhile; in manual mode the clock moves there at once. Background events do not
// wake the host early: they run, in order, when the wait ends. Given endOnActivityBeyond (a count
// of activity() the caller has seen), the wait ends as soon as activity() differs from it;
// returns whether it did. With oversleepNs the host may sleep that much longer (up to the next
// event that is not background, or input): the clock then stands at the deadline, behind the
// host, and catchUpTo() brings it forward, step by step, as the caller sees fit.
bool idleUntilNs(uint64_t deadlineNs, std::optional<uint64_t> endOnActivityBeyond = std::nullopt,
                 uint64_t oversleepNs = 0);
// While the clock stands behind the host's (time given back: host time in which the simulated
// core did not run, an idle host sleeping on), moves it to atNs at once, as a fast delay does,
// running the events due on the way at their times. Never past the host's clock: false, with
// nothing changed, when the clock is not that far behind (and in manual mode); false too when it
// stopped after an event that is not background (the clock at its time); true when it is at atNs.
bool catchUpTo(uint64_t atNs);
// Counts what comes from outside the board's own clockwork: work posted and lines raised by host
// threads (a USB host, the control API, the serial port), and events that are not background
// (a touch gesture, a DMA transfer, a relay moving). Safe from any thread.
uint64_t activity();
// Waits of a core parked in a fault loop: in real time like idleWait; in Fast and Manual mode the
// clock jumps to the next event at once, as nothing but an event can end the loop.
void parkedWait();
// Wakes idleWait from another thread.
void notify();

// --- backup domain and reset ------------------------------------------------------------------
uint32_t backupRegister(unsigned index);
void setBackupRegister(unsigned index, uint32_t value);
uint32_t resetFlags();
void setResetFlags(uint32_t flags);
// Writes the backup domain to the state folder.
void saveBackupDomain();

// What a reset does; the default records the cause, saves the state and ends the process with
// kResetExitStatus. Tests replace it.
using ResetHandler = std::function<void(ResetCause)>;
void setResetHandler(ResetHandler handler);
// A software or watchdog reset while the bootloader-request pin PB9 is high enters the
// bootloader: it is recorded as ResetCause::Bootloader, with the reset flags of its own cause.
// The cause is kept in the state folder for whoever starts the firmware again.
[[noreturn]] void reset(ResetCause cause);
const char* resetCauseName(ResetCause cause);
// The cause of the last reset recorded in stateDir (for a supervisor, before the next start).
std::optional<ResetCause> readLastReset(const std::string& stateDir);
// Records in stateDir a reset that the firmware process did not live to record itself (it was
// ended from outside): the reset flags as the board sets them for cause, and the cause.
void recordReset(const std::string& stateDir, ResetCause cause);
// The reset that led to this start, taken from the state folder by configure(); none after a
// power-on. A start after the bootloader says so on the trace port.
std::optional<ResetCause> lastReset();

// Called before the firmware waits (in fast mode before a delay jumps the clock): a model whose
// peer lives in host time (the USB host) may wait there briefly for it, so that a firmware polling
// that peer sees it act, and may re-raise its line for work still undone.
void setFastWaitHook(std::function<void()> hook);

// Forgets all pending interrupts, events and posted work (a fresh start of the core).
void clearPending();
} // namespace Sim
