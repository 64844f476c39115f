#include "BaseSystem/MainLoop.h"

#include "Application/InitGui.h"
#include "Application/Instrument.h"
#include "BaseSystem/BusyTimer.h"
#include "BaseSystem/Clock.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/GUI/ScreenMgr.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/Led.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/RemoteChannelUsbtmc.h"
#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/System.h"
#include "BaseSystem/Trace.h"
#include "BaseSystem/Usb.h"
#include "BaseSystem/WatchdogTimer.h"
#include "HalCortex.h"
#include "HalTick.h"

#include <new>
#include <vector>

namespace
{
Commands* g_commands = nullptr; // the command registry every channel's parser uses
// Room for an object that start-up makes and a restore takes away. The end of a test program
// leaves it alone: what it refers to may be gone by then.
template <class T> class StartupObject
{
public:
    template <class... Args> T& make(Args&&... args)
    {
        m_object = new (m_storage) T(static_cast<Args&&>(args)...);
        return *m_object;
    }
    void unmake()
    {
        if (m_object)
            m_object->~T();
        m_object = nullptr;
    }
    T* get() const { return m_object; }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
    T* m_object = nullptr;
};

// The firmware's own channels, made at start by createChannels().
StartupObject<RemoteChannelCdc> g_cdc;
StartupObject<RemoteChannelUsbtmc> g_usbtmc;

// No channels and no command table, as after a reset: the next start makes them anew.
PowerOnState::Registration
    g_powerOn(PowerOnState::Stage::Transport, "MainLoop",
              []
              {
                  RemoteChannels::m_Channels.clear(); // before the channels go, so that nothing finds them
                  g_usbtmc.unmake();
                  g_cdc.unmake();
                  g_commands = nullptr;
              });

// A pass takes no further command once the replies it gathered reach this size; the rest wait
// for the next pass. So the replies of one pass always fit the transmit FIFO: one more reply,
// even a chunk of a long reply (about 3000 bytes), stays within the remainder.
constexpr uint32_t kPassReplyBudget = 512;
// The USBTMC FIFO keeps room for its bulk header in front of a reply.
constexpr uint32_t kHeaderRoom = 12;

const uint8_t kDummy[] = {'d', 'u', 'm', 'm', 'y'};

Commands& commands()
{
    if (!g_commands)
        g_commands = &Instrument::build();
    return *g_commands;
}

void pushReply(RemoteChannel& channel, std::vector<uint8_t>& reply)
{
    if (reply.empty() || !channel.fifo)
        return;
    uint32_t length = static_cast<uint32_t>(reply.size());
    const uint32_t room = channel.fifo->GetNumEmptyBytes() - kHeaderRoom;
    if (length > room)
    {
        // Not reachable with the budget above; cut the reply rather than stop the firmware.
        TraceTrace(3, "Reply of %lu bytes cut to %lu", static_cast<unsigned long>(length),
                   static_cast<unsigned long>(room));
        Error::Signal({Error::TooMuchData, "Reply too long"});
        length = room;
    }
    channel.Push(reply.data(), length);
}

// A reset of the channel (a host that left, a device clear) comes in the interrupt at any moment.
// Whatever was made or left under way before it belongs to a host that is gone: the replies
// gathered so far, a reply continued over passes, a block still expected. True after a reset.
bool dropWorkOfAResetHost(RemoteChannel& channel, std::vector<uint8_t>& reply)
{
    const uint32_t resets = channel.ioResets;
    if (resets == channel.ioResetsSeen)
        return false;
    channel.ioResetsSeen = resets;
    channel.queue.applyDiscard();
    if (!reply.empty())
        TraceTrace(5, "%s%d: reply of %lu bytes dropped after a reset", channel.getTypeStr(), channel.id,
                   static_cast<unsigned long>(reply.size()));
    reply.clear();
    channel.replyPending = false;
    channel.parser.abandonContinuation(commands());
    return true;
}

// The last check and the push are one step, so that no reset can come between them. With
// nothing to push there is no step to protect.
void pushReplyUnlessReset(RemoteChannel& channel, std::vector<uint8_t>& reply)
{
    if (!reply.empty())
    {
        Hal::InterruptLock lock;
        if (channel.ioResets == channel.ioResetsSeen)
        {
            pushReply(channel, reply);
            return;
        }
    }
    dropWorkOfAResetHost(channel, reply);
}

void serviceChannel(RemoteChannel& channel)
{
    // The replies of every command parsed in this pass, one after the other: each ends in its own
    // line feed, or is a chunk of one long reply that ends the pass. Kept from pass to pass, so
    // that a pass allocates nothing once they have grown to the largest reply.
    static std::vector<uint8_t> reply;
    static std::vector<uint8_t> part;
    reply.clear();
    dropWorkOfAResetHost(channel, reply);
    if (channel.fifo && channel.fifo->unsentBytes() > 0)
        return; // its previous reply has not left yet
    if (channel.replyPending)
    {
        HAL_Delay(1);
        channel.parser.parse(commands(), ByteView(kDummy, sizeof kDummy), reply);
        channel.replyPending = channel.parser.m_MoreReplyPending;
    }
    else
    {
        while (!channel.queue.empty() && reply.size() < kPassReplyBudget)
        {
            Touchscreen::setBacklightOn();
            SYSTEM::restartSleepTimer();
            CCommandQueue::Entry* entry = channel.GetCommand();
            if (!entry)
                break; // what was queued went with a reset
            // Block bytes whose command was refused (an unknown header, a bad argument) are data,
            // not commands: they go nowhere.
            if (entry->blockData && channel.parser.m_BytesStillExpected == 0)
            {
                TraceTrace(5, "%s%d: %lu block bytes without a command dropped", channel.getTypeStr(),
                           channel.id, static_cast<unsigned long>(entry->length));
                continue;
            }
            if (entry->length <= 99)
                TraceTrace(5, "%s%d: <%s>", channel.getTypeStr(), channel.id,
                           reinterpret_cast<const char*>(entry->text));
            channel.parser.parse(commands(), ByteView(entry->text, entry->length), part);
            reply.insert(reply.end(), part.begin(), part.end());
            channel.replyPending = channel.parser.m_MoreReplyPending;
            // What the queue holds after a reset came from the next host.
            if (dropWorkOfAResetHost(channel, reply))
                continue;
            if (channel.replyPending)
                break;
        }
    }
    pushReplyUnlessReset(channel, reply);
    channel.EnableReceive();
}
} // namespace

void createChannels()
{
    RemoteChannelCdc* cdc = g_cdc.get();
    if (!cdc)
    {
        cdc = &g_cdc.make(new TransmitFifo);
        TraceTrace(5, "Open %s %d", cdc->getTypeStr(), cdc->id);
    }
    RemoteChannels::add(cdc);
    RemoteChannelUsbtmc* usbtmc = g_usbtmc.get() ? g_usbtmc.get() : &g_usbtmc.make();
    ScpiStatus::registerSrqObserver(usbtmc);
    RemoteChannels::add(usbtmc);
}

void useCommands(Commands& table)
{
    g_commands = &table;
}

// The error indicator follows whether the error queue holds entries.
void monitorErrorQueue()
{
    const bool errors = Error::Count() != 0;
    if (errors != ErrorButton::errorState())
        ErrorButton::setErrorState(errors);
}

void autosave()
{
    Instrument::autosave();
}

void mainLoopPass()
{
    clockUpdate();
    TraceFlushMessageQueue();
    LED::pulsate();

    // The list itself, not a copy: channels are made at start only.
    const std::vector<RemoteChannel*>& channels = RemoteChannels::m_Channels;
    for (size_t i = 0; i < channels.size(); ++i)
        serviceChannel(*channels[i]);
    for (size_t i = 0; i < channels.size(); ++i)
    {
        RemoteChannel* channel = channels[i];
        if (!channel->isOpen() || !channel->fifo || channel->fifo->unsentBytes() == 0)
            continue;
        if (channel->type == RemoteChannel::CDC)
            Usb::handleTransmitCdc();
        else if (channel->type == RemoteChannel::USBTMC)
            Usb::handleTransmitUsbtmc();
    }

    WatchdogTimer::Refresh();
    // One GUI step: touch dispatch, at most one screen change, the sleep check.
    if (ScreenMgr* gui = INITGUI::screenManager())
        gui->start();
    monitorErrorQueue();
    autosave();
    APPLICATION::loopfunctions();
    // The busy timer ran out: this pass (from the last re-arm) took longer than its period.
    ErrorButton::notePass(BUSYTIMER::busystate);
    BUSYTIMER::init(0.5);
}
