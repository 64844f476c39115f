// Timers 3, 6 and 13 of the simulated board: up-counting at the 72 MHz timer clock, update
// events on the simulated clock, one-pulse mode, update interrupts and PWM compare registers.
#include "SimTimers.h"
#include "HalCortex.h"
#include "HalTim.h"
#include "SimBoard.h"

#include <array>

namespace
{
struct Timer
{
    Peripheral id;
    IRQn_Type irq;
    uint32_t psc = 0;
    uint32_t arr = 0xFFFF;
    bool onePulse = false;
    bool started = false;   // started through the HAL (until stopped)
    bool counting = false;  // counter enable; one-pulse mode clears it at the update
    bool updateIrq = false; // update interrupt enabled
    bool updateFlag = false;
    uint64_t startNs = 0;
    uint64_t periodsSinceStart = 0;
    uint64_t updates = 0;
    uint64_t generation = 0; // invalidates scheduled update events
    Sim::EventId event = 0;  // the scheduled next update
    bool eventless = false;  // counting without events (see scheduleNextUpdate)
    std::array<uint32_t, 4> ccr{};
    std::array<bool, 4> oc{};
    std::array<bool, 4> ocn{};
};

std::array<Timer, 3> g_timers{Timer{Peripheral::TIM3, TIM3_IRQn}, Timer{Peripheral::TIM6, TIM6_DAC_IRQn},
                              Timer{Peripheral::TIM13, TIM8_UP_TIM13_IRQn}};

Timer* find(Peripheral id)
{
    for (auto& t : g_timers)
        if (t.id == id)
            return &t;
    return nullptr;
}

Timer* find(const TIM_HandleTypeDef* htim)
{
    return htim ? find(htim->Instance) : nullptr;
}

int channelIndex(uint32_t channel)
{
    return channel <= TIM_CHANNEL_4 && channel % 4 == 0 ? static_cast<int>(channel / 4) : -1;
}

uint64_t updateTimeNs(const Timer& t, uint64_t periods)
{
    const unsigned __int128 counts = static_cast<unsigned __int128>(t.psc + 1ull) * (t.arr + 1ull) * periods;
    return t.startNs + static_cast<uint64_t>(counts * 1'000'000'000u / Sim::Timers::kTimerClockHz);
}

// Periods of a timer counting without events since it started.
uint64_t eventlessPeriods(const Timer& t)
{
    if (!t.counting || !t.eventless)
        return 0;
    const unsigned __int128 elapsed = Sim::nowNs() - t.startNs;
    return static_cast<uint64_t>(elapsed * Sim::Timers::kTimerClockHz / 1'000'000'000u /
                                 ((t.psc + 1ull) * (t.arr + 1ull)));
}

void scheduleNextUpdate(Timer& t);

void periodEnded(Timer& t, uint64_t generation)
{
    if (t.generation != generation || !t.counting)
        return;
    ++t.periodsSinceStart;
    ++t.updates;
    t.updateFlag = true;
    if (t.updateIrq)
        Sim::raiseIrq(t.irq);
    if (t.onePulse)
        t.counting = false;
    else
        scheduleNextUpdate(t);
}

void scheduleNextUpdate(Timer& t)
{
    // A repeating timer without its update interrupt (the LED's PWM) has periods nobody sees: they
    // are counted when asked for rather than run as events, which would wake an idle host for
    // nothing.
    t.eventless = !t.updateIrq && !t.onePulse;
    if (t.eventless)
    {
        t.event = 0;
        return;
    }
    const uint64_t generation = t.generation;
    Timer* tp = &t;
    t.event = Sim::scheduleBackground(updateTimeNs(t, t.periodsSinceStart + 1),
                                      [tp, generation] { periodEnded(*tp, generation); });
}

void startCounting(Timer& t)
{
    // The busy timer is re-armed every loop pass: drop the old event rather than let it pile up.
    t.updates += eventlessPeriods(t);
    if (t.counting)
        Sim::cancel(t.event);
    ++t.generation;
    t.counting = true;
    t.startNs = Sim::nowNs();
    t.periodsSinceStart = 0;
    scheduleNextUpdate(t);
}

// Counts from 0 again; a pending update event is moved rather than made anew.
void restartCounting(Timer& t)
{
    t.updates += eventlessPeriods(t);
    if (t.counting)
    {
        t.startNs = Sim::nowNs();
        t.periodsSinceStart = 0;
        if (Sim::reschedule(t.event, updateTimeNs(t, 1)))
            return;
    }
    startCounting(t);
}

void stopCounting(Timer& t)
{
    t.updates += eventlessPeriods(t);
    if (t.counting)
        Sim::cancel(t.event);
    ++t.generation;
    t.counting = false;
}

HAL_StatusTypeDef configure(TIM_HandleTypeDef* htim)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    if (!t || htim->Init.Period > 0xFFFF || htim->Init.Prescaler > 0xFFFF)
        return HAL_ERROR;
    t->psc = htim->Init.Prescaler;
    t->arr = htim->Init.Period;
    if (t->counting)
        startCounting(*t);
    return HAL_OK;
}

void resetModel()
{
    for (auto& t : g_timers)
        t = Timer{t.id, t.irq};
}

[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetModel), true);
} // namespace

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim)
{
    return configure(htim);
}

HAL_StatusTypeDef HAL_TIM_OnePulse_Init(TIM_HandleTypeDef* htim, uint32_t onePulseMode)
{
    const HAL_StatusTypeDef status = configure(htim);
    if (status == HAL_OK)
        find(htim)->onePulse = onePulseMode == TIM_OPMODE_SINGLE;
    return status;
}

HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim, const TIM_ClockConfigTypeDef* config)
{
    Sim::serviceInterrupts();
    return find(htim) && config && config->ClockSource == TIM_CLOCKSOURCE_INTERNAL ? HAL_OK : HAL_ERROR;
}

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        const TIM_MasterConfigTypeDef* config)
{
    Sim::serviceInterrupts();
    return find(htim) && config ? HAL_OK : HAL_ERROR;
}

HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    if (!t || t->started)
        return HAL_ERROR;
    t->started = true;
    t->updateIrq = true;
    t->updateFlag = false;
    startCounting(*t);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_Base_Stop_IT(TIM_HandleTypeDef* htim)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    if (!t)
        return HAL_ERROR;
    t->started = false;
    t->updateIrq = false;
    stopCounting(*t);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim)
{
    return configure(htim);
}

HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, const TIM_OC_InitTypeDef* config,
                                            uint32_t channel)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    const int ch = channelIndex(channel);
    if (!t || !config || ch < 0 || (config->OCMode != TIM_OCMODE_PWM1 && config->OCMode != TIM_OCMODE_PWM2))
        return HAL_ERROR;
    t->ccr[static_cast<size_t>(ch)] = config->Pulse & 0xFFFF;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t channel)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    const int ch = channelIndex(channel);
    if (!t || ch < 0)
        return HAL_ERROR;
    t->oc[static_cast<size_t>(ch)] = true;
    if (!t->counting)
        startCounting(*t);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_PWMN_Start(TIM_HandleTypeDef* htim, uint32_t channel)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    const int ch = channelIndex(channel);
    if (!t || ch < 0)
        return HAL_ERROR;
    t->ocn[static_cast<size_t>(ch)] = true;
    if (!t->counting)
        startCounting(*t);
    return HAL_OK;
}

void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim)
{
    Timer* t = find(htim);
    if (!t || !t->updateFlag || !t->updateIrq)
        return;
    t->updateFlag = false;
    HAL_TIM_PeriodElapsedCallback(htim);
}

namespace Hal
{
void timerSetCompare(TIM_HandleTypeDef* htim, uint32_t channel, uint32_t value)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    const int ch = channelIndex(channel);
    if (t && ch >= 0)
        t->ccr[static_cast<size_t>(ch)] = value & 0xFFFF;
}

uint32_t timerGetCompare(TIM_HandleTypeDef* htim, uint32_t channel)
{
    Timer* t = find(htim);
    const int ch = channelIndex(channel);
    return t && ch >= 0 ? t->ccr[static_cast<size_t>(ch)] : 0;
}

HAL_StatusTypeDef timerRestart(TIM_HandleTypeDef* htim)
{
    Sim::serviceInterrupts();
    Timer* t = find(htim);
    if (!t)
        return HAL_ERROR;
    t->started = true;
    t->updateIrq = true;
    t->updateFlag = false;
    restartCounting(*t);
    return HAL_OK;
}
} // namespace Hal

namespace Sim::Timers
{
bool running(Peripheral timer)
{
    const Timer* t = find(timer);
    return t && t->counting;
}

uint32_t prescaler(Peripheral timer)
{
    const Timer* t = find(timer);
    return t ? t->psc : 0;
}

uint32_t period(Peripheral timer)
{
    const Timer* t = find(timer);
    return t ? t->arr : 0;
}

bool onePulse(Peripheral timer)
{
    const Timer* t = find(timer);
    return t && t->onePulse;
}

uint32_t compare(Peripheral timer, unsigned channel)
{
    const Timer* t = find(timer);
    return t && channel < 4 ? t->ccr[channel] : 0;
}

bool outputStarted(Peripheral timer, unsigned channel)
{
    const Timer* t = find(timer);
    return t && channel < 4 && t->oc[channel];
}

bool complementaryStarted(Peripheral timer, unsigned channel)
{
    const Timer* t = find(timer);
    return t && channel < 4 && t->ocn[channel];
}

uint64_t updates(Peripheral timer)
{
    const Timer* t = find(timer);
    return t ? t->updates + eventlessPeriods(*t) : 0;
}
} // namespace Sim::Timers

namespace Sim::Led
{
namespace
{
constexpr unsigned kChannel = 1; // channel 2
}

uint32_t compare()
{
    return Timers::compare(Peripheral::TIM3, kChannel);
}

bool dark()
{
    const bool started = Timers::outputStarted(Peripheral::TIM3, kChannel) ||
                         Timers::complementaryStarted(Peripheral::TIM3, kChannel);
    return !started || !Timers::running(Peripheral::TIM3) || compare() >= Timers::period(Peripheral::TIM3);
}
} // namespace Sim::Led
