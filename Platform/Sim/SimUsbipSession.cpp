#include "SimUsbipSession.h"

#include "SimUsbip.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Sim::Usbip
{
namespace
{
constexpr uint16_t OP_REQ_DEVLIST = 0x8005, OP_REP_DEVLIST = 0x0005;
constexpr uint16_t OP_REQ_IMPORT = 0x8003, OP_REP_IMPORT = 0x0003;
constexpr uint32_t CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4;
constexpr uint32_t kBusNum = 1, kSpeedFull = 2;
constexpr uint32_t URB_ZERO_PACKET = 0x40, URB_SHORT_NOT_OK = 0x1;
constexpr size_t kDeviceRecord = 312;
constexpr int kNoMemory = -12;   // ENOMEM: a request beyond the client's allowance
constexpr int kInvalid = -22;    // EINVAL: a sequence number that is still under way
constexpr int kPipe = -32;       // EPIPE: no such endpoint
constexpr int kConnReset = -104; // ECONNRESET: unlinked, no RET_SUBMIT follows

void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void appendRecord(std::vector<uint8_t>& b, const UsbDeviceInfo& info)
{
    const size_t start = b.size();
    b.resize(start + kDeviceRecord, 0);
    const char* path = "/sys/devices/platform/velir-sim/usb1/1-1";
    std::memcpy(&b[start], path, std::strlen(path));
    std::memcpy(&b[start + 0x100], kBusId, std::strlen(kBusId));
    b.resize(start + 0x120);
    put32(b, kBusNum);
    put32(b, kAddress);
    put32(b, kSpeedFull);
    put16(b, info.idVendor());
    put16(b, info.idProduct());
    put16(b, info.bcdDevice());
    const auto& d = info.device;
    const bool full = d.size() >= 18;
    b.push_back(full ? d[4] : 0);
    b.push_back(full ? d[5] : 0);
    b.push_back(full ? d[6] : 0);
    b.push_back(info.configuration.size() > 5 ? info.configuration[5] : 1); // bConfigurationValue
    b.push_back(full ? d[17] : 1);
    b.push_back(static_cast<uint8_t>(info.interfaces.size()));
}

// Reads and drops n bytes (the data of a request that is refused).
bool skip(Link& link, size_t n)
{
    uint8_t buffer[4096];
    while (n)
    {
        const size_t chunk = std::min(n, sizeof buffer);
        if (!link.read(buffer, chunk))
            return false;
        n -= chunk;
    }
    return true;
}
} // namespace

Operation readOperation(Link& link)
{
    Operation op;
    uint8_t header[8];
    if (!link.read(header, sizeof header))
        return op;
    const uint16_t code = get16(header + 2);
    if (code == OP_REQ_DEVLIST)
    {
        op.kind = Operation::Kind::Devlist;
        return op;
    }
    char busid[32];
    if (code != OP_REQ_IMPORT || !link.read(busid, sizeof busid))
        return op;
    op.kind = Operation::Kind::Import;
    op.busid.assign(busid, strnlen(busid, sizeof busid));
    return op;
}

std::vector<uint8_t> devlistReply(const UsbDeviceInfo* device)
{
    std::vector<uint8_t> b;
    put16(b, kVersion);
    put16(b, OP_REP_DEVLIST);
    put32(b, 0);
    put32(b, device ? 1 : 0);
    if (!device)
        return b;
    appendRecord(b, *device);
    for (const auto& i : device->interfaces)
    {
        b.push_back(i.cls);
        b.push_back(i.subclass);
        b.push_back(i.protocol);
        b.push_back(0);
    }
    return b;
}

std::vector<uint8_t> importReply(const UsbDeviceInfo* device)
{
    std::vector<uint8_t> b;
    put16(b, kVersion);
    put16(b, OP_REP_IMPORT);
    put32(b, device ? 0 : 1);
    if (device)
        appendRecord(b, *device);
    return b;
}

void Session::run()
{
    uint8_t h[48];
    while (m_link.read(h, sizeof h))
    {
        const uint32_t command = get32(h);
        const uint32_t seqnum = get32(h + 4);
        if (command == CMD_SUBMIT)
        {
            if (!submit(h, seqnum))
                break;
        }
        else if (command == CMD_UNLINK)
        {
            unlink(seqnum, get32(h + 0x14));
        }
        else
        {
            break; // not a USB/IP client, or out of step: nothing sensible can follow
        }
    }
    std::vector<UsbHostController::Id> left;
    {
        std::lock_guard lock(m_mapMutex);
        for (const auto& [seqnum, p] : m_pending)
            if (p.id)
                left.push_back(p.id);
        m_pending.clear();
        m_reservedCount = m_reservedBytes = 0;
        m_closed = true;
    }
    for (auto id : left)
        m_host.cancel(id);
    // A completion of ours may be running on the controller's thread; it holds the controller
    // until it is done, so this waits for it.
    m_host.queued();
}

size_t Session::pending() const
{
    std::lock_guard lock(m_mapMutex);
    return m_reservedCount;
}

size_t Session::buffered() const
{
    std::lock_guard lock(m_mapMutex);
    return m_reservedBytes;
}

bool Session::submit(const uint8_t* h, uint32_t seqnum)
{
    const uint32_t direction = get32(h + 0x0C);
    const uint32_t ep = get32(h + 0x10);
    const uint32_t flags = get32(h + 0x14);
    const uint32_t length = get32(h + 0x18);
    const uint32_t startFrame = get32(h + 0x1C);
    const uint32_t packets = get32(h + 0x20);
    if (direction > 1 || ep > 15 || length > kMaxTransfer)
        return false;
    const uint32_t cost = std::max<uint32_t>(length, ep == 0 ? h[0x2E] | h[0x2F] << 8 : 0);
    bool inUse;
    {
        std::lock_guard lock(m_mapMutex);
        inUse = m_pending.count(seqnum) != 0;
    }
    if (inUse || !reserve(cost))
    {
        if (direction == 0 && !skip(m_link, length))
            return false;
        sendRet(seqnum, inUse ? kInvalid : kNoMemory, 0, startFrame, packets, nullptr, 0);
        return true;
    }
    auto t = std::make_unique<UsbTransfer>();
    std::memcpy(t->setup.data(), h + 0x28, 8);
    if (direction == 0 && length)
    {
        t->data.resize(length);
        if (!m_link.read(t->data.data(), length))
        {
            release(cost);
            return false;
        }
    }
    const uint8_t address = static_cast<uint8_t>(ep | (direction ? 0x80 : 0));
    if (ep == 0)
    {
        t->type = UsbTransferType::Control;
        const uint16_t wLength = static_cast<uint16_t>(t->setup[6] | t->setup[7] << 8);
        if (!(t->setup[0] & 0x80))
            t->data.resize(wLength);
        // A port reset from a client that fronts a real hub: reset and address the device again.
        if (t->setup[0] == 0x23 && t->setup[1] == 3 && (t->setup[2] | t->setup[3] << 8) == 4)
        {
            release(cost);
            m_host.busReset(kAddress);
            sendRet(seqnum, 0, 0, startFrame, packets, nullptr, 0);
            return true;
        }
    }
    else
    {
        const uint8_t type = m_info.endpointTypeOf(address);
        if (type != 2 && type != 3)
        {
            release(cost);
            sendRet(seqnum, kPipe, 0, startFrame, packets, nullptr, 0);
            return true;
        }
        t->type = type == 3 ? UsbTransferType::Interrupt : UsbTransferType::Bulk;
        t->endpoint = address;
        t->length = length;
        t->zeroPacket = direction == 0 && (flags & URB_ZERO_PACKET);
        t->shortNotOk = direction == 1 && (flags & URB_SHORT_NOT_OK);
    }
    t->onComplete = [this, seqnum, startFrame, packets, direction, length](UsbTransfer& done)
    {
        {
            std::lock_guard lock(m_mapMutex);
            if (m_closed)
                return;
            forget(seqnum);
        }
        const uint32_t actual =
            direction ? std::min<uint32_t>(static_cast<uint32_t>(done.data.size()), length) : done.actual;
        sendRet(seqnum, done.status, actual, startFrame, packets, direction ? done.data.data() : nullptr,
                direction ? actual : 0);
    };
    // Listed before it is submitted, and without holding the list while the controller takes
    // it: its completion may come at once, on the controller's thread.
    {
        std::lock_guard lock(m_mapMutex);
        m_pending[seqnum] = {0, cost};
    }
    const UsbHostController::Id id = m_host.submit(std::move(t));
    std::lock_guard lock(m_mapMutex);
    if (auto it = m_pending.find(seqnum); it != m_pending.end())
        it->second.id = id;
    return true;
}

bool Session::reserve(uint32_t cost)
{
    std::lock_guard lock(m_mapMutex);
    if (m_reservedCount >= kMaxPending || m_reservedBytes + cost > kMaxBuffered)
        return false;
    ++m_reservedCount;
    m_reservedBytes += cost;
    return true;
}

void Session::release(uint32_t cost)
{
    std::lock_guard lock(m_mapMutex);
    --m_reservedCount;
    m_reservedBytes -= cost;
}

void Session::forget(uint32_t seqnum)
{
    auto it = m_pending.find(seqnum);
    if (it == m_pending.end())
        return;
    --m_reservedCount;
    m_reservedBytes -= it->second.cost;
    m_pending.erase(it);
}

void Session::unlink(uint32_t seqnum, uint32_t victim)
{
    UsbHostController::Id id = 0;
    {
        std::lock_guard lock(m_mapMutex);
        auto it = m_pending.find(victim);
        if (it != m_pending.end())
            id = it->second.id;
    }
    int status = 0;
    if (id && m_host.cancel(id))
    {
        std::lock_guard lock(m_mapMutex);
        forget(victim);
        status = kConnReset;
    }
    std::vector<uint8_t> b;
    put32(b, RET_UNLINK);
    put32(b, seqnum);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(status));
    b.resize(48, 0);
    send(b);
}

void Session::sendRet(uint32_t seqnum, int status, uint32_t actual, uint32_t startFrame, uint32_t packets,
                      const uint8_t* data, uint32_t dataLength)
{
    std::vector<uint8_t> b;
    b.reserve(48 + dataLength);
    put32(b, RET_SUBMIT);
    put32(b, seqnum);
    put32(b, 0); // devid, direction, ep: zero in replies
    put32(b, 0);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(status));
    put32(b, actual);
    put32(b, startFrame);
    put32(b, packets);
    put32(b, 0); // error_count
    b.resize(48, 0);
    if (data && dataLength)
        b.insert(b.end(), data, data + dataLength);
    send(b);
}

void Session::send(const std::vector<uint8_t>& b)
{
    std::lock_guard lock(m_writeMutex);
    // A client that is gone, or takes no reply in time, is closed: the reader ends the session.
    if (!m_link.write(b))
        m_link.close();
}
} // namespace Sim::Usbip
