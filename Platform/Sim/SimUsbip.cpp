#include "SimUsbip.h"

#include "SimSocket.h"
#include "SimUsbHost.h"
#include "SimUsbPort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Sim::Usbip
{
namespace
{
constexpr uint16_t kVersion = 0x0111;
constexpr uint16_t OP_REQ_DEVLIST = 0x8005, OP_REP_DEVLIST = 0x0005;
constexpr uint16_t OP_REQ_IMPORT = 0x8003, OP_REP_IMPORT = 0x0003;
constexpr uint32_t CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4;
constexpr uint32_t kBusNum = 1, kDevNum = 2, kSpeedFull = 2;
constexpr uint8_t kAddress = kDevNum;
constexpr uint32_t URB_ZERO_PACKET = 0x40, URB_SHORT_NOT_OK = 0x1;
constexpr size_t kDeviceRecord = 312;
constexpr int kNoMemory = -12; // ENOMEM: a request beyond the client's allowance

struct Server
{
    int listenFd = -1;
    std::thread acceptThread;
    std::atomic<bool> running{false};
    UsbHostController host;
    std::mutex infoMutex;
    bool haveInfo = false;
    UsbDeviceInfo info;
    std::atomic<bool> imported{false};
    std::mutex clientsMutex;
    struct Client
    {
        int fd;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Client> clients;
};

Server& server()
{
    static Server s;
    return s;
}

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

bool readAll(int fd, void* buffer, size_t n)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (n)
    {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads and drops n bytes (the data of a request that is refused).
bool skip(int fd, size_t n)
{
    uint8_t buffer[4096];
    while (n)
    {
        const size_t chunk = std::min(n, sizeof buffer);
        if (!readAll(fd, buffer, chunk))
            return false;
        n -= chunk;
    }
    return true;
}

void setTimeout(int fd, int option, int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool writeAll(int fd, const std::vector<uint8_t>& data)
{
    return Socket::sendAll(fd, data.data(), data.size());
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
    put32(b, kDevNum);
    put32(b, kSpeedFull);
    put16(b, info.idVendor());
    put16(b, info.idProduct());
    put16(b, info.bcdDevice());
    const auto& d = info.device;
    b.push_back(d[4]);
    b.push_back(d[5]);
    b.push_back(d[6]);
    b.push_back(info.configuration.size() > 5 ? info.configuration[5] : 1); // bConfigurationValue
    b.push_back(d[17]);
    b.push_back(static_cast<uint8_t>(info.interfaces.size()));
}

bool deviceInfo(UsbDeviceInfo& out)
{
    Server& s = server();
    std::lock_guard lock(s.infoMutex);
    if (!s.haveInfo)
    {
        if (!UsbPort::attached() || !usbEnumerate(s.host, kAddress, s.info))
            return false;
        s.haveInfo = true;
    }
    out = s.info;
    return true;
}

void replyDevlist(int fd)
{
    std::vector<uint8_t> b;
    put16(b, kVersion);
    put16(b, OP_REP_DEVLIST);
    put32(b, 0);
    UsbDeviceInfo info;
    if (!deviceInfo(info))
    {
        put32(b, 0);
        writeAll(fd, b);
        return;
    }
    put32(b, 1);
    appendRecord(b, info);
    for (const auto& i : info.interfaces)
    {
        b.push_back(i.cls);
        b.push_back(i.subclass);
        b.push_back(i.protocol);
        b.push_back(0);
    }
    writeAll(fd, b);
}

// The URB phase of an imported connection.
class Session
{
public:
    Session(int fd, const UsbDeviceInfo& info) : m_fd(fd), m_info(info) {}

    void run()
    {
        uint8_t h[48];
        while (readAll(m_fd, h, sizeof h))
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
        server().host.cancelAll();
        std::lock_guard lock(m_mapMutex);
        m_pending.clear();
        m_closed = true;
    }

private:
    bool submit(const uint8_t* h, uint32_t seqnum)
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
        if (!reserve(cost))
        {
            if (direction == 0 && !skip(m_fd, length))
                return false;
            sendRet(seqnum, kNoMemory, 0, startFrame, packets, nullptr, 0, direction);
            return true;
        }
        auto t = std::make_unique<UsbTransfer>();
        std::memcpy(t->setup.data(), h + 0x28, 8);
        if (direction == 0 && length)
        {
            t->data.resize(length);
            if (!readAll(m_fd, t->data.data(), length))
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
                server().host.busReset(kAddress);
                sendRet(seqnum, 0, 0, startFrame, packets, nullptr, 0, direction);
                return true;
            }
        }
        else
        {
            const uint8_t type = m_info.endpointTypeOf(address);
            if (type != 2 && type != 3)
            {
                release(cost);
                sendRet(seqnum, -32, 0, startFrame, packets, nullptr, 0, direction);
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
                    direction ? actual : 0, direction);
        };
        std::lock_guard lock(m_mapMutex);
        m_pending[seqnum] = {server().host.submit(std::move(t)), cost};
        return true;
    }

    // Takes cost bytes and one request of the client's allowance; false when it has no room.
    bool reserve(uint32_t cost)
    {
        std::lock_guard lock(m_mapMutex);
        if (m_reservedCount >= kMaxPending || m_reservedBytes + cost > kMaxBuffered)
            return false;
        ++m_reservedCount;
        m_reservedBytes += cost;
        return true;
    }
    void release(uint32_t cost)
    {
        std::lock_guard lock(m_mapMutex);
        --m_reservedCount;
        m_reservedBytes -= cost;
    }
    // Called with m_mapMutex held.
    void forget(uint32_t seqnum)
    {
        auto it = m_pending.find(seqnum);
        if (it == m_pending.end())
            return;
        --m_reservedCount;
        m_reservedBytes -= it->second.cost;
        m_pending.erase(it);
    }

    void unlink(uint32_t seqnum, uint32_t victim)
    {
        UsbHostController::Id id = 0;
        {
            std::lock_guard lock(m_mapMutex);
            auto it = m_pending.find(victim);
            if (it != m_pending.end())
                id = it->second.id;
        }
        int status = 0;
        if (id && server().host.cancel(id))
        {
            std::lock_guard lock(m_mapMutex);
            forget(victim);
            status = -104; // ECONNRESET: no RET_SUBMIT will follow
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

    void sendRet(uint32_t seqnum, int status, uint32_t actual, uint32_t startFrame, uint32_t packets,
                 const uint8_t* data, uint32_t dataLength, uint32_t)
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

    void send(const std::vector<uint8_t>& b)
    {
        std::lock_guard lock(m_writeMutex);
        // A client that is gone, or takes no reply for kClientTimeoutMs, is closed: its reader
        // ends the session.
        if (!writeAll(m_fd, b))
            ::shutdown(m_fd, SHUT_RDWR);
    }

    int m_fd;
    UsbDeviceInfo m_info;
    std::mutex m_writeMutex;
    std::mutex m_mapMutex;
    struct Pending
    {
        UsbHostController::Id id;
        uint32_t cost; // bytes it holds of the client's allowance
    };
    std::map<uint32_t, Pending> m_pending;
    size_t m_reservedCount = 0;
    size_t m_reservedBytes = 0;
    bool m_closed = false;
};

void serveConnection(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setTimeout(fd, SO_RCVTIMEO, kClientTimeoutMs);
    setTimeout(fd, SO_SNDTIMEO, kClientTimeoutMs);
    uint8_t op[8];
    if (!readAll(fd, op, sizeof op))
        return;
    const uint16_t code = get16(op + 2);
    if (code == OP_REQ_DEVLIST)
    {
        replyDevlist(fd);
        return;
    }
    if (code != OP_REQ_IMPORT)
        return;
    char busid[32];
    if (!readAll(fd, busid, sizeof busid))
        return;
    busid[31] = 0;
    Server& s = server();
    UsbDeviceInfo info;
    bool ok = std::strcmp(busid, kBusId) == 0 && !s.imported.exchange(true);
    const bool claimed = ok;
    if (ok)
    {
        // A fresh device for every importer, whatever the last one left behind.
        s.host.cancelAll();
        std::lock_guard lock(s.infoMutex);
        ok = UsbPort::attached() && usbEnumerate(s.host, kAddress, s.info);
        s.haveInfo = ok;
        info = s.info;
    }
    std::vector<uint8_t> b;
    put16(b, kVersion);
    put16(b, OP_REP_IMPORT);
    put32(b, ok ? 0 : 1);
    if (ok)
        appendRecord(b, info);
    const bool sent = writeAll(fd, b);
    if (ok && sent)
    {
        setTimeout(fd, SO_RCVTIMEO, 0); // an imported device may stay idle as long as the host likes
        Session session(fd, info);
        session.run();
        // Leave the device as a fresh one for the next host.
        s.host.cancelAll();
        s.host.busReset(kAddress);
    }
    if (claimed)
        s.imported = false;
}

void acceptLoop()
{
    Server& s = server();
    while (s.running)
    {
        const int fd = ::accept(s.listenFd, nullptr, nullptr);
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (!s.running)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::lock_guard lock(s.clientsMutex);
        // Threads of clients that have left are joined here, so that they do not pile up.
        for (auto it = s.clients.begin(); it != s.clients.end();)
        {
            if (!*it->done)
            {
                ++it;
                continue;
            }
            it->thread.join();
            it = s.clients.erase(it);
        }
        if (s.clients.size() >= kMaxConnections)
        {
            ::close(fd);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        s.clients.push_back({fd, {}, done});
        s.clients.back().thread = std::thread(
            [fd, done]
            {
                serveConnection(fd);
                Server& srv = server();
                std::lock_guard l(srv.clientsMutex);
                ::close(fd);
                for (auto& c : srv.clients)
                    if (c.done == done)
                        c.fd = -1;
                *done = true;
            });
    }
}
} // namespace

int openListener(const std::string& bindAddress, int port, std::string& error)
{
    Socket::ListenFailure failure;
    const int fd = Socket::openTcpListener(bindAddress, port, failure);
    if (failure == Socket::ListenFailure::Socket)
        error = std::string("USB/IP socket: ") + std::strerror(errno);
    else if (failure == Socket::ListenFailure::Address)
        error = "USB/IP: not an IPv4 address: " + bindAddress;
    else if (fd < 0)
        error = "USB/IP: cannot listen on " + bindAddress + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
    return fd;
}

void start(int listenFd)
{
    Server& s = server();
    if (s.running.exchange(true))
        return;
    s.listenFd = listenFd;
    s.host.start();
    s.acceptThread = std::thread(acceptLoop);
}

void stop()
{
    Server& s = server();
    if (!s.running.exchange(false))
        return;
    ::shutdown(s.listenFd, SHUT_RDWR);
    if (s.acceptThread.joinable())
        s.acceptThread.join();
    std::list<Server::Client> clients;
    {
        std::lock_guard lock(s.clientsMutex);
        for (const auto& c : s.clients)
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
        clients.swap(s.clients);
    }
    for (auto& c : clients)
        if (c.thread.joinable())
            c.thread.join();
    s.host.cancelAll();
    s.host.stop();
}
} // namespace Sim::Usbip
