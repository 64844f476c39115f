#include "BaseSystem/RemoteChannel.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/System.h"
#include "BaseSystem/Trace.h"
#include "HalTick.h"

#include <algorithm>
#include <array>
#include <cstring>

uint16_t RemoteChannel::curr_id = 1;
std::vector<RemoteChannel*> RemoteChannels::m_Channels;

namespace
{
// Bytes dropped outside blocks (the search for them also finds the NUL byte).
constexpr const char* WHITE1 = "\r";

// What a byte means to command assembly outside blocks, looked up once per byte.
enum class ByteClass : uint8_t
{
    Plain,    // goes into the command
    Dropped,  // one of WHITE1, or NUL
    LineFeed, // ends the command
    Hash,     // may start a block
};

constexpr std::array<ByteClass, 256> kByteClasses = []
{
    std::array<ByteClass, 256> classes{};
    classes[0] = ByteClass::Dropped;
    for (const char* c = WHITE1; *c; ++c)
        classes[static_cast<uint8_t>(*c)] = ByteClass::Dropped;
    classes['\n'] = ByteClass::LineFeed;
    classes['#'] = ByteClass::Hash;
    return classes;
}();

bool dropped(uint8_t b)
{
    return kByteClasses[b] == ByteClass::Dropped;
}
bool isPlain(uint8_t b)
{
    return kByteClasses[b] == ByteClass::Plain;
}
bool isDigit(uint8_t b)
{
    return b >= '0' && b <= '9';
}

const uint8_t kDummy[] = {'d', 'u', 'm', 'm', 'y'};
} // namespace

RemoteChannel::RemoteChannel(eType channelType, TransmitFifo* transmitFifo)
    : type(channelType), fifo(transmitFifo), handle(nullptr), cmdBuffer{}, cmdLength(0), blockReceived(0),
      blockLength(0), inBlock(false), mav(false), id(curr_id), replyPending(false)
{
    curr_id = static_cast<uint16_t>(curr_id + 1);
    queue.clear();
    if (fifo)
        fifo->Reset();
}

RemoteChannel::~RemoteChannel()
{
    delete fifo;
}

void RemoteChannel::open(void* h)
{
    handle = h;
    TraceTrace(5, "%s %s %d %p (hdl = %p)", "open", getTypeStr(), id, static_cast<void*>(this), h);
}

void RemoteChannel::close()
{
    TraceTrace(5, "%s %s %d %p (hdl= %p)", "close", getTypeStr(), id, static_cast<void*>(this), handle);
    handle = nullptr;
}

CCommandQueue::Entry* RemoteChannel::GetCommand()
{
    queue.applyDiscard();
    if (queue.empty())
        return nullptr;
    CCommandQueue::Entry* entry = &queue.front();
    queue.pop_front();
    return entry;
}

const char* RemoteChannel::typeText(uint8_t t)
{
    switch (t)
    {
    case CDC:
        return "CDC";
    case USBTMC:
        return "USBTMC";
    case HISLIP:
        return "HISLIP";
    case SOCKET:
        return "SOCKET";
    case WEB:
        return "WEB";
    case POST:
        return "POST";
    case WIFI:
        return "WIFI";
    default:
        return "UNDEFINED";
    }
}

const char* RemoteChannel::getTypeStr() const
{
    return typeText(type);
}

void RemoteChannel::IOReset()
{
    ioResets = ioResets + 1;
    inBlock = false;
    blockHeader.clear();
    blockLength = blockReceived = 0;
    overlong = skipping = false;
    cmdLength = 0;
    queue.discardQueued();
    if (fifo)
        fifo->Reset();
    // The dropped entries hold their slots until the main loop skips them; with the queue still
    // full, the main loop's pass enables receiving again.
    if (queue.available() > 1)
        EnableReceive();
}

void RemoteChannel::queueBuffer(bool blockData)
{
    if (!queue.push_back(cmdBuffer, cmdLength, blockData))
        Error::Signal({Error::SystemError, "Command queue overrun"});
}

void RemoteChannel::completeCommand()
{
    if (overlong)
        Error::Signal({Error::SyntaxError, "Command too long"});
    else if (cmdLength > 0)
        queueBuffer();
    overlong = false;
    cmdBuffer[0] = 0;
    cmdLength = 0;
}

void RemoteChannel::abandonBlock(Error::errnumber code, bool headerQueued)
{
    inBlock = false;
    blockHeader.clear();
    blockLength = blockReceived = 0;
    cmdLength = 0;
    cmdBuffer[0] = 0;
    // The parser may wait for the rest of the block; "dummy" makes it give up.
    if (headerQueued && !queue.push_back(kDummy, sizeof kDummy))
        Error::Signal({Error::SystemError, "Command queue overrun"});
    Error::Signal({code, code == Error::InvalidBlockData ? "Invalid block data" : "Command too long"});
}

void RemoteChannel::BuildCommand(uint8_t* data, uint32_t length, bool messageEnd)
{
    if (!data)
        return;
    // Whatever the host sends, on either USB function, is meant to be worked off: end a sleep.
    if (length > 0)
        SYSTEM::signalwakeup();
    if (inBlock && HAL_GetTick() - lastBlockTick > kBlockIdleTimeoutMs)
    {
        TraceTrace(3, "Block incomplete: %lu of %lu bytes", static_cast<unsigned long>(blockReceived),
                   static_cast<unsigned long>(blockLength));
        abandonBlock(Error::InvalidBlockData, blockLength != 0);
    }
    if (inBlock)
        lastBlockTick = HAL_GetTick();
    for (uint32_t i = 0; i < length; ++i)
    {
        if (!inBlock && !skipping && cmdLength < kCmdBufferSize && isPlain(data[i]))
        {
            // A run of plain bytes goes into the buffer at once, as far as the buffer has room.
            const uint32_t limit = std::min(length, i + (kCmdBufferSize - cmdLength));
            uint32_t end = i + 1;
            while (end < limit && isPlain(data[end]))
                ++end;
            std::memcpy(cmdBuffer + cmdLength, data + i, end - i);
            cmdLength += end - i;
            i = end - 1;
            if (messageEnd && (end == length || data[end] == 0))
                completeCommand();
            continue;
        }
        const uint8_t b = data[i];
        const bool last = i + 1 == length;
        const uint8_t next = last ? 0 : data[i + 1];
        const bool endOfMessage = messageEnd && (last || next == 0);

        if (inBlock)
        {
            ProcessBinaryCommand(static_cast<char>(b));
            if (inBlock)
                lastBlockTick = HAL_GetTick();
            continue;
        }
        if (skipping)
        {
            if (b == '\n' || endOfMessage)
                skipping = false;
            continue;
        }
        if (b == '\n')
        {
            completeCommand();
            continue;
        }
        if (cmdLength >= kCmdBufferSize)
        {
            overlong = true;
            TraceTrace(3, "Command too long");
            if (endOfMessage)
                completeCommand();
            continue;
        }
        if (b == '#' && !last && next != 0)
        {
            cmdBuffer[cmdLength++] = b;
            if (isDigit(next))
            {
                inBlock = true;
                blockReceived = 0;
                blockLength = 0;
                blockHeader.clear();
                lastBlockTick = HAL_GetTick();
            }
            continue;
        }
        if (!dropped(b))
            cmdBuffer[cmdLength++] = b;
        if (endOfMessage)
            completeCommand();
    }
}

void RemoteChannel::ProcessBinaryCommand(char c)
{
    const uint8_t b = static_cast<uint8_t>(c);
    if (blockLength == 0)
    {
        // Header: one digit n (1..9), then n digits of the length. Anything else cannot be read as
        // a definite length; the command is dropped up to its end.
        if (cmdLength >= kCmdBufferSize)
        {
            abandonBlock(Error::SyntaxError, false);
            skipping = true;
            return;
        }
        cmdBuffer[cmdLength++] = b;
        const bool validDigit = blockHeader.empty() ? (b >= '1' && b <= '9') : isDigit(b);
        if (!validDigit)
        {
            abandonBlock(Error::InvalidBlockData, false);
            skipping = b != '\n';
            return;
        }
        blockHeader.push_back(static_cast<char>(b));
        const size_t digits = static_cast<size_t>(blockHeader[0] - '0');
        if (blockHeader.size() < digits + 1)
            return;
        uint32_t announced = 0;
        for (size_t k = 1; k < blockHeader.size(); ++k)
            announced = announced * 10 + static_cast<uint32_t>(blockHeader[k] - '0');
        if (announced == 0)
        {
            abandonBlock(Error::InvalidBlockData, false);
            skipping = true;
            return;
        }
        blockLength = announced;
        queueBuffer();
        cmdLength = 0;
        return;
    }

    cmdBuffer[cmdLength++] = b;
    ++blockReceived;
    if (cmdLength >= kCmdBufferSize || blockReceived >= blockLength)
    {
        queueBuffer(true);
        cmdLength = 0;
        if (blockReceived >= blockLength)
        {
            inBlock = false;
            blockHeader.clear();
            blockLength = blockReceived = 0;
        }
        if (queue.available() <= 1)
            DisableReceive();
    }
}

void RemoteChannels::add(RemoteChannel* channel)
{
    m_Channels.push_back(channel);
}

std::vector<RemoteChannel*> RemoteChannels::getChannels(uint32_t mask)
{
    std::vector<RemoteChannel*> list;
    for (RemoteChannel* c : m_Channels)
        if (c->type & mask)
            list.push_back(c);
    return list;
}

std::vector<RemoteChannel*> RemoteChannels::getOpenChannels(uint32_t mask)
{
    std::vector<RemoteChannel*> list;
    for (RemoteChannel* c : m_Channels)
        if ((c->type & mask) && c->isOpen())
            list.push_back(c);
    return list;
}

RemoteChannel* RemoteChannels::first(uint32_t mask)
{
    for (RemoteChannel* c : m_Channels)
        if (c->type & mask)
            return c;
    return nullptr;
}

namespace
{
// No channel yet, and the first to open gets number 1, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Transport, "RemoteChannels",
                                     []
                                     {
                                         RemoteChannels::m_Channels.clear();
                                         RemoteChannel::curr_id = 1;
                                     });
} // namespace
