#include "BaseSystem/System.h"

#include "BaseSystem/BusyTimer.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/Led.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Trace.h"
#include "BaseSystem/WatchdogTimer.h"
#include "HalPwr.h"
#include "HalTick.h"

#include <cstdint>

namespace
{
unsigned long m_SleepTimeoutMs = SYSTEM::kInitialSleepTimeoutMs;
uint32_t m_SleepTimeMs = 0; // deadline in HAL ticks
bool m_SleepTimerEnable = false;
volatile bool m_issleeping = false;
volatile bool m_wakeupSignalReceived = false;
SYSTEM::Hook m_hwstartfunc = nullptr;
SYSTEM::Hook m_hwstopfunc = nullptr;

void renewDeadline()
{
    m_SleepTimeMs = HAL_GetTick() + static_cast<uint32_t>(m_SleepTimeoutMs);
}
} // namespace

namespace SYSTEM
{
void init(Hook start, Hook stop)
{
    m_hwstartfunc = start;
    m_hwstopfunc = stop;
}

void setSleepTimeMs(unsigned long ms)
{
    m_SleepTimeoutMs = ms;
    renewDeadline();
}

void restartSleepTimer()
{
    renewDeadline();
}

void enableSleepTimer(bool enable)
{
    m_SleepTimerEnable = enable;
    renewDeadline();
}

bool checkSleepTimer()
{
    // Compared as a difference so that the deadline stays right across a wrap of the tick.
    return m_SleepTimerEnable && static_cast<int32_t>(HAL_GetTick() - m_SleepTimeMs) > 0;
}

void sleep()
{
    if (m_issleeping)
        return;
    TraceTrace(5, "going to sleep");
    TraceFlushMessageQueue();

    m_issleeping = true;
    if (m_hwstopfunc)
        m_hwstopfunc();
    LED::setBrightness(0);
    Touchscreen::sleep();
    // The USB interrupt stays as it is: a command from the host wakes the unit (RemoteChannel).
    BUSYTIMER::stop();
    WatchdogPetTimer::start();

    HAL_SuspendTick();
    while (!m_wakeupSignalReceived)
        HAL_PWR_EnterSLEEPMode(PWR_MAINREGULATOR_ON, PWR_SLEEPENTRY_WFI);
    HAL_ResumeTick();

    if (m_hwstartfunc)
        m_hwstartfunc();
    Touchscreen::wakeup();
    BUSYTIMER::start();
    WatchdogPetTimer::stop();

    m_issleeping = false;
    m_wakeupSignalReceived = false;
    TraceTrace(5, "waking up");
    renewDeadline();
}

void signalwakeup()
{
    if (m_issleeping)
        m_wakeupSignalReceived = true;
}

bool isSleeping()
{
    return m_issleeping;
}

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "System",
                                     []
                                     {
                                         m_SleepTimeoutMs = kInitialSleepTimeoutMs;
                                         m_SleepTimeMs = 0;
                                         m_SleepTimerEnable = false;
                                         m_issleeping = false;
                                         m_wakeupSignalReceived = false;
                                         m_hwstartfunc = nullptr;
                                         m_hwstopfunc = nullptr;
                                     });
} // namespace
} // namespace SYSTEM
