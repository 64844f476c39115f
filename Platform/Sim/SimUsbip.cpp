#include "SimUsbip.h"

#include "SimSocket.h"
#include "SimUsbHost.h"
#include "SimUsbPort.h"
#include "SimUsbipSession.h"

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

// A client's TCP connection.
class SocketLink : public Link
{
public:
    explicit SocketLink(int fd) : m_fd(fd) {}
    bool read(void* buffer, size_t n) override
    {
        auto* p = static_cast<uint8_t*>(buffer);
        while (n)
        {
            const ssize_t r = ::recv(m_fd, p, n, 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    bool write(const std::vector<uint8_t>& bytes) override
    {
        return Socket::sendAll(m_fd, bytes.data(), bytes.size());
    }
    void close() override { ::shutdown(m_fd, SHUT_RDWR); }

private:
    int m_fd;
};

void setTimeout(int fd, int option, int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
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

void serveConnection(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setTimeout(fd, SO_RCVTIMEO, kClientTimeoutMs);
    setTimeout(fd, SO_SNDTIMEO, kClientTimeoutMs);
    SocketLink link(fd);
    const Operation op = readOperation(link);
    if (op.kind == Operation::Kind::Devlist)
    {
        UsbDeviceInfo info;
        link.write(devlistReply(deviceInfo(info) ? &info : nullptr));
        return;
    }
    if (op.kind != Operation::Kind::Import)
        return;
    Server& s = server();
    UsbDeviceInfo info;
    bool ok = op.busid == kBusId && !s.imported.exchange(true);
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
    const bool sent = link.write(importReply(ok ? &info : nullptr));
    if (ok && sent)
    {
        setTimeout(fd, SO_RCVTIMEO, 0); // an imported device may stay idle as long as the host likes
        Session session(link, s.host, info);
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
