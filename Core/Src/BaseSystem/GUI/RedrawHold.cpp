#include "BaseSystem/GUI/RedrawHold.h"

#include "BaseSystem/Clock.h"
#include "BaseSystem/RemoteChannel.h"
#include "HalTim.h"

namespace
{
constexpr uint64_t kCountsPerMs = Hal::kFreeRunningCounterHz / 1000;

// Where the main loop has read every channel's queue up to, in one value: it changes in a pass
// that took commands (or dropped them after a reset). Read positions are below 32, so up to six
// channels fit exactly; a pass that took exactly a whole ring of commands goes unseen, and the
// redraw then merely comes a little early. Nothing is added to the command path for it.
uint32_t queuesRead()
{
    static_assert(CCommandQueue::kSlots <= 32);
    uint32_t mark = 0;
    for (const RemoteChannel* channel : RemoteChannels::m_Channels)
        mark = mark * 32 + static_cast<uint32_t>(channel->queue.readIndex);
    return mark;
}
} // namespace

bool RedrawHold::drawNow(bool due)
{
    const uint32_t read = queuesRead();
    const bool taken = read != m_queuesRead;
    m_queuesRead = read;
    // The clock this pass has read already: no new read of the counter.
    return drawNow(clockLastRead(), taken, due);
}

bool RedrawHold::drawNow(uint64_t now, bool commandsTaken, bool due)
{
    if (commandsTaken)
        m_host = Host::Sending;
    else if (m_host == Host::Sending)
    {
        m_host = Host::Pausing;
        m_pauseStart = now;
    }
    if (!due)
    {
        m_holding = false;
        return false;
    }
    if (!m_holding)
    {
        m_holding = true;
        m_heldSince = now;
    }
    const bool paused =
        m_host == Host::Quiet || (m_host == Host::Pausing && now - m_pauseStart >= kQuietMs * kCountsPerMs);
    if (!paused && now - m_heldSince < kLongestMs * kCountsPerMs)
        return false;
    m_holding = false;
    return true;
}
