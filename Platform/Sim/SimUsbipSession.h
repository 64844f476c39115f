// The USB/IP wire protocol of the simulated board's server, apart from sockets and threads: the
// operation that opens a connection, the replies to it, and the URB phase of an imported device
// (CMD_SUBMIT and CMD_UNLINK in, RET_SUBMIT and RET_UNLINK out) on a host controller. The server
// runs it on a socket; the fuzz harness on bytes of its own.
#pragma once

#include "SimUsbHost.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Sim::Usbip
{
inline constexpr uint16_t kVersion = 0x0111;
inline constexpr uint8_t kAddress = 2; // the device number the records give

// The byte stream of one client.
class Link
{
public:
    virtual ~Link() = default;
    // Reads exactly n bytes; false once the client is gone.
    virtual bool read(void* buffer, size_t n) = 0;
    // Sends the bytes whole; false when the client is gone or does not take them.
    virtual bool write(const std::vector<uint8_t>& bytes) = 0;
    // Ends the connection: the reader's next read fails.
    virtual void close() = 0;
};

struct Operation
{
    enum class Kind
    {
        Devlist,
        Import,
        Invalid, // not a request of this server: the connection is closed without a reply
    } kind = Kind::Invalid;
    std::string busid; // of an import
};
// Reads the request that opens a connection.
Operation readOperation(Link& link);

std::vector<uint8_t> devlistReply(const UsbDeviceInfo* device); // nullptr: no device
std::vector<uint8_t> importReply(const UsbDeviceInfo* device);  // nullptr: refused

// The URB phase of an imported connection.
class Session
{
public:
    Session(Link& link, UsbHostController& host, const UsbDeviceInfo& info)
        : m_link(link), m_host(host), m_info(info)
    {
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Serves the client until it leaves or is out of step, then gives up what it left under way.
    void run();

    // What the client holds of its allowance (kMaxPending, kMaxBuffered).
    size_t pending() const;
    size_t buffered() const;

private:
    bool submit(const uint8_t* header, uint32_t seqnum);
    void unlink(uint32_t seqnum, uint32_t victim);
    bool reserve(uint32_t cost);
    void release(uint32_t cost);
    void forget(uint32_t seqnum); // with m_mapMutex held
    void sendRet(uint32_t seqnum, int status, uint32_t actual, uint32_t startFrame, uint32_t packets,
                 const uint8_t* data, uint32_t dataLength);
    void send(const std::vector<uint8_t>& bytes);

    Link& m_link;
    UsbHostController& m_host;
    UsbDeviceInfo m_info;
    std::mutex m_writeMutex;
    mutable std::mutex m_mapMutex;
    struct Pending
    {
        UsbHostController::Id id; // 0 while it is being submitted
        uint32_t cost;            // bytes it holds of the client's allowance
    };
    std::map<uint32_t, Pending> m_pending;
    size_t m_reservedCount = 0;
    size_t m_reservedBytes = 0;
    bool m_closed = false;
};
} // namespace Sim::Usbip
