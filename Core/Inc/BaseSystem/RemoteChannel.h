// Remote channels: one way in which program messages reach the instrument and replies leave it.
//
// The transport hands received bytes to BuildCommand (in the receive interrupt), which cuts them
// into commands, definite-length blocks included, and queues them; the main loop parses the
// queued commands with the channel's own parser and pushes the replies into the channel's
// transmit FIFO.
#pragma once

#include "BaseSystem/CommandQueue.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/ICommandSink.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "BaseSystem/TransmitFifo.h"

#include <cstdint>
#include <string>
#include <vector>

class RemoteChannel : public ICommandSink
{
public:
    enum eType : uint8_t
    {
        UNDEFINED = 0,
        CDC = 1,
        USBTMC = 2,
        HISLIP = 4,
        SOCKET = 8,
        WEB = 16,
        POST = 32,
        WIFI = 64,
    };

    static constexpr uint32_t kCmdBufferSize = 200;

    RemoteChannel(eType channelType, TransmitFifo* transmitFifo);
    ~RemoteChannel() override;
    RemoteChannel(const RemoteChannel&) = delete;
    RemoteChannel& operator=(const RemoteChannel&) = delete;

    void BuildCommand(uint8_t* data, uint32_t length, bool messageEnd) override;
    void handleDeviceClear() override {}
    uint8_t handleGetStatusByte() override { return 0; }
    virtual void setMAV(bool value) { mav = value; }
    virtual bool getMAV() { return mav; }
    virtual void Push(uint8_t* data, uint32_t length) { fifo->Push(data, length); }
    virtual bool isEntry(void* h) { return h == handle; }
    virtual void EnableReceive() {}
    virtual void DisableReceive() {}
    virtual bool isOpen() { return handle != nullptr; }
    virtual void open(void* h);
    virtual void close();

    // The oldest queued command, removed from the queue; it stays intact until the next call.
    // nullptr when the queue is empty.
    CCommandQueue::Entry* GetCommand();
    const char* getTypeStr() const;
    static const char* typeText(uint8_t type);
    // Back to the initial receive state; the parser keeps its settings.
    void IOReset();
    void ProcessBinaryCommand(char b);

    ScpiParser parser;
    eType type;
    TransmitFifo* fifo;
    void* handle;
    uint8_t cmdBuffer[kCmdBufferSize];
    uint32_t cmdLength;
    CCommandQueue queue;
    std::string blockHeader;
    uint32_t blockReceived;
    uint32_t blockLength;
    bool inBlock;
    bool mav;
    uint16_t id;
    bool replyPending;
    // Counts IOReset calls (a host that left, a device clear; they come in the interrupt). The
    // main loop compares it around a command: a reply made before a reset is not for the next
    // host.
    volatile uint32_t ioResets = 0;
    uint32_t ioResetsSeen = 0; // main loop only

    static uint16_t curr_id;

    // A block that stops arriving for this long is given up, so that a host that announced more
    // bytes than it sent gets the channel back.
    static constexpr uint32_t kBlockIdleTimeoutMs = 1000;

private:
    void completeCommand();
    void queueBuffer(bool blockData = false);
    void abandonBlock(Error::errnumber code, bool headerQueued);

    // A command that outgrew the buffer: the rest of it is dropped, and at its end so is the
    // command itself (a truncated command could do what the host never asked for).
    bool overlong = false;
    // The rest of a command with an unreadable block header is dropped up to its end.
    bool skipping = false;
    uint32_t lastBlockTick = 0;
};

// A channel on the CDC virtual serial port; always open.
class RemoteChannelCdc : public RemoteChannel
{
public:
    RemoteChannelCdc(TransmitFifo* transmitFifo) : RemoteChannel(CDC, transmitFifo) {}
    bool isOpen() override { return true; }
};

class RemoteChannels
{
public:
    static void add(RemoteChannel* channel);
    // The channels whose type is in mask, in the order in which they were added.
    static std::vector<RemoteChannel*> getChannels(uint32_t mask);
    static std::vector<RemoteChannel*> getOpenChannels(uint32_t mask);
    // The first channel whose type is in mask, without building a list (for interrupts).
    static RemoteChannel* first(uint32_t mask);

    static std::vector<RemoteChannel*> m_Channels;
};
