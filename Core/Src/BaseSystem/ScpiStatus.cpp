#include "BaseSystem/ScpiStatus.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Trace.h"
#include "HalCortex.h"

#include <set>

// The status byte is changed from the main loop and from the USB interrupt, so every change and
// the service-request callback run with interrupts masked; a masked interrupt waits until the
// change is complete. Locks nest: propagation into the parent runs inside the child's lock.

namespace ScpiStatus
{
constinit StatusRegister Stb{SrqCallback, nullptr, 0, false};
constinit StatusRegister Esr{nullptr, &Stb, StbEventSummary, true};
constinit Register Operation{&Stb, StbOperationSummary};
constinit Register Device{&Stb, StbDeviceSummary};

namespace
{
std::set<ISrqObserver*>& observers()
{
    static std::set<ISrqObserver*> set;
    return set;
}

bool g_inSrqCallback = false;

// Bit numbers of 32 and above select nothing; the caller truncates to its width.
constexpr uint32_t maskOf(uint8_t bit)
{
    return bit < 32 ? (1u << bit) : 0u;
}
} // namespace

void Register::propagate(bool summary)
{
    if (parent)
        parent->SetBit(bitInParent, summary);
}

void Register::SetBit(uint8_t bit, bool value)
{
    const auto mask = static_cast<uint16_t>(maskOf(bit));
    Hal::InterruptLock lock;
    const uint16_t old = condition;
    if (value)
    {
        condition = static_cast<uint16_t>(condition | mask);
        if ((old & mask) || !(ptr & mask))
            return;
    }
    else
    {
        condition = static_cast<uint16_t>(condition & ~mask);
        if (!(old & mask) || !(ntr & mask))
            return;
    }
    event = static_cast<uint16_t>(event | mask);
    propagate((event & enable) != 0);
}

void Register::ClearBit(uint8_t bit)
{
    SetBit(bit, false);
}

void Register::Clear()
{
    Hal::InterruptLock lock;
    event = 0;
}

uint16_t Register::GetEvent()
{
    Hal::InterruptLock lock;
    const uint16_t taken = event;
    event = 0;
    propagate(false);
    return taken;
}

void Register::Update()
{
    Hal::InterruptLock lock;
    propagate((event & enable) != 0);
}

void StatusRegister::propagate(bool summary)
{
    if (parent)
        parent->SetBit(bitInParent, summary);
    else if (callback && summary)
        callback();
}

void StatusRegister::SetBit(uint8_t bit, bool set)
{
    const auto mask = static_cast<uint8_t>(maskOf(bit));
    Hal::InterruptLock lock;
    if (set)
    {
        value = static_cast<uint8_t>(value | mask);
        propagate((value & enable) != 0);
        return;
    }
    const uint8_t old = value;
    value = static_cast<uint8_t>(value & ~mask);
    if (value != old)
        propagate((value & enable) != 0);
}

void StatusRegister::ClearBit(uint8_t bit)
{
    SetBit(bit, false);
}

void StatusRegister::Clear()
{
    Hal::InterruptLock lock;
    value = 0;
    if (parent)
        parent->SetBit(bitInParent, false);
}

void StatusRegister::Update()
{
    Hal::InterruptLock lock;
    propagate((value & enable) != 0);
}

uint8_t StatusRegister::read()
{
    Hal::InterruptLock lock;
    const uint8_t taken = value;
    if (clearOnRead && taken != 0)
    {
        value = 0;
        Update();
    }
    return taken;
}

void registerSrqObserver(ISrqObserver* observer)
{
    if (!observer)
        return;
    Hal::InterruptLock lock;
    observers().insert(observer);
}

void unregisterSrqObserver(ISrqObserver* observer)
{
    Hal::InterruptLock lock;
    observers().erase(observer);
}

void SrqCallback()
{
    Hal::InterruptLock lock;
    // An observer that sets a status-byte bit while it is notified would otherwise recurse
    // without end; its change is already part of the byte the next observer reads.
    if (g_inSrqCallback)
        return;
    g_inSrqCallback = true;
    // Stepping by address keeps the walk valid when an observer unregisters during its call.
    auto& set = observers();
    for (auto it = set.begin(); it != set.end();)
    {
        ISrqObserver* observer = *it;
        observer->notifySrq(static_cast<uint8_t>(Stb.read() | (1u << StbRequestService)));
        it = set.upper_bound(observer);
    }
    Stb.value = static_cast<uint8_t>(Stb.value & ~(1u << StbRequestService));
    g_inSrqCallback = false;
    TraceTrace(5, "SRQ SRQ SRQ SRQ SRQ");
}

void Preset() {}

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "ScpiStatus",
                                     []
                                     {
                                         Hal::InterruptLock lock;
                                         for (StatusRegister* r : {&Stb, &Esr})
                                         {
                                             r->value = 0;
                                             r->enable = 0;
                                         }
                                         for (Register* r : {&Operation, &Device})
                                         {
                                             r->condition = 0;
                                             r->ptr = 0xFFFF;
                                             r->ntr = 0;
                                             r->event = 0;
                                             r->enable = 0;
                                         }
                                         Stb.callback = SrqCallback;
                                         observers().clear();
                                         g_inSrqCallback = false;
                                     });
} // namespace
} // namespace ScpiStatus
