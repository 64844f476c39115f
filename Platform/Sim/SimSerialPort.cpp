#include "SimSerialPort.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Sim::SerialPort
{
namespace
{
// While no host has the terminal open the master side reports a hang-up at once; the reader then
// waits for the terminal to be opened (or, where that cannot be watched, looks again after this
// long) instead of spinning.
constexpr int kNoListenerPollMs = 20;
constexpr int kPollMs = 50;
// With the reader woken for everything it waits for, it looks again only this seldom.
constexpr int kWokenPollMs = 1000;
constexpr size_t kReadChunk = 4096;

struct Attached
{
    int fd = -1;
    std::string slavePath;
    int openWatch = -1; // inotify on the terminal: a host opening it
    int wakeFd = -1;    // eventfd: the reader is to look again (output pending, room, detach)
    Receiver receiver;
    std::thread reader;
    std::atomic<bool> running{false};

    std::mutex mutex; // pending output, receiver room
    std::condition_variable room;
    bool roomSignalled = false;
    std::vector<uint8_t> pendingOut; // the tail of a send that the terminal did not take at once
    std::atomic<uint64_t> hangUps{0};
};

Attached& attached()
{
    static Attached instance;
    return instance;
}

bool hangUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

// Bytes written for a host that has gone stay in the terminal's buffer and would greet the next
// host as a stale reply; open the terminal once ourselves to discard them.
void discardStaleOutput(Attached& a)
{
    {
        std::lock_guard lock(a.mutex);
        a.pendingOut.clear();
    }
    if (a.slavePath.empty())
        return;
    const int fd = ::open(a.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    ::tcflush(fd, TCIFLUSH);
    ::close(fd);
}

// Writes what is pending; true when nothing is left. Called with the mutex held.
bool flushPending(Attached& a)
{
    while (!a.pendingOut.empty())
    {
        const ssize_t n = ::write(a.fd, a.pendingOut.data(), a.pendingOut.size());
        if (n <= 0)
            return false;
        a.pendingOut.erase(a.pendingOut.begin(), a.pendingOut.begin() + n);
    }
    return true;
}

void signalReader(Attached& a)
{
    if (a.wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(a.wakeFd, &one, sizeof one);
    }
}

// Takes what has piled up on a non-blocking descriptor that only signals.
void drain(int fd)
{
    alignas(inotify_event) char bytes[1024];
    while (::read(fd, bytes, sizeof bytes) > 0)
    {
    }
}

// Polls the terminal (or, without a host, the watch for one opening it) and the wake-up.
int pollWithWake(Attached& a, pollfd first)
{
    pollfd p[2] = {first, {a.wakeFd, POLLIN, 0}};
    const int ready = ::poll(p, a.wakeFd >= 0 ? 2 : 1, a.wakeFd >= 0 ? kWokenPollMs : kPollMs);
    if (ready > 0 && a.wakeFd >= 0 && (p[1].revents & POLLIN))
        drain(a.wakeFd);
    return ready > 0 ? p[0].revents : ready;
}

// Waits until a host may have opened the terminal.
void waitForAHost(Attached& a)
{
    if (a.openWatch < 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kNoListenerPollMs));
        return;
    }
    if (pollWithWake(a, {a.openWatch, POLLIN, 0}) > 0)
        drain(a.openWatch);
}

void readerLoop(Attached& a)
{
    std::vector<uint8_t> buffer(kReadChunk);
    size_t offset = 0, length = 0; // bytes read but not yet taken by the receiver
    bool connected = false;
    while (a.running)
    {
        if (offset < length)
        {
            const size_t taken = a.receiver(buffer.data() + offset, length - offset);
            offset += taken;
            if (offset < length)
            {
                std::unique_lock lock(a.mutex);
                a.room.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] { return a.roomSignalled; });
                a.roomSignalled = false;
                continue;
            }
        }
        offset = length = 0;

        pollfd p{a.fd, POLLIN, 0};
        {
            std::lock_guard lock(a.mutex);
            if (!a.pendingOut.empty())
                p.events |= POLLOUT;
        }
        const int revents = pollWithWake(a, p);
        if (revents < 0 && errno != EINTR)
            return;
        if (revents <= 0)
            continue;
        p.revents = static_cast<short>(revents);
        if (p.revents & POLLIN)
        {
            connected = true;
            const ssize_t n = ::read(a.fd, buffer.data(), buffer.size());
            if (n > 0)
                length = static_cast<size_t>(n);
            continue;
        }
        if (p.revents & POLLHUP)
        {
            if (connected)
            {
                discardStaleOutput(a);
                ++a.hangUps;
            }
            connected = false;
            waitForAHost(a);
            continue;
        }
        if (p.revents & POLLOUT)
        {
            std::lock_guard lock(a.mutex);
            flushPending(a);
        }
    }
}
} // namespace

Port create(const std::string& linkPath, std::string& error)
{
    Port port;
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0)
    {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return port;
    }
    const char* name = ::ptsname(fd);
    if (!name)
    {
        error = "cannot name the pseudo-terminal";
        ::close(fd);
        return port;
    }
    port.path = name;
    // Raw from the start: an echoing terminal would send every reply back as a command.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave >= 0)
    {
        termios t{};
        if (::tcgetattr(slave, &t) == 0)
        {
            ::cfmakeraw(&t);
            ::cfsetspeed(&t, B115200);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    port.masterFd = fd;
    if (!linkPath.empty())
    {
        std::error_code ec;
        std::filesystem::remove(linkPath, ec);
        std::filesystem::create_symlink(port.path, linkPath, ec);
        if (ec)
            error = "cannot link " + linkPath + ": " + ec.message();
        else
            port.linkPath = linkPath;
    }
    return port;
}

void destroy(Port& port)
{
    if (!port.linkPath.empty())
    {
        std::error_code ec;
        if (std::filesystem::read_symlink(port.linkPath, ec) == port.path)
            std::filesystem::remove(port.linkPath, ec);
    }
    if (port.masterFd >= 0)
        ::close(port.masterFd);
    port = Port{};
}

void attach(int masterFd, Receiver receiver)
{
    Attached& a = attached();
    detach();
    a.fd = masterFd;
    const char* name = ::ptsname(masterFd);
    a.slavePath = name ? name : "";
    if (!a.slavePath.empty())
    {
        a.openWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (a.openWatch >= 0 && ::inotify_add_watch(a.openWatch, a.slavePath.c_str(), IN_OPEN) < 0)
        {
            ::close(a.openWatch);
            a.openWatch = -1;
        }
    }
    a.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    a.receiver = std::move(receiver);
    a.running = true;
    a.reader = std::thread([&a] { readerLoop(a); });
}

void detach()
{
    Attached& a = attached();
    if (!a.running)
        return;
    a.running = false;
    wakeReader();
    if (a.reader.joinable())
        a.reader.join();
    a.fd = -1;
    if (a.openWatch >= 0)
        ::close(a.openWatch);
    a.openWatch = -1;
    if (a.wakeFd >= 0)
        ::close(a.wakeFd);
    a.wakeFd = -1;
}

void wakeReader()
{
    Attached& a = attached();
    {
        std::lock_guard lock(a.mutex);
        a.roomSignalled = true;
    }
    a.room.notify_all();
    signalReader(a);
}

SendResult send(const uint8_t* data, size_t length)
{
    Attached& a = attached();
    if (a.fd < 0 || hangUp(a.fd))
        return SendResult::NoListener;
    std::lock_guard lock(a.mutex);
    if (!flushPending(a))
        return SendResult::Busy;
    const ssize_t n = ::write(a.fd, data, length);
    if (n < 0)
        return errno == EAGAIN ? SendResult::Busy : SendResult::NoListener;
    // The terminal took part of it: keep the rest like a packet in flight.
    a.pendingOut.assign(data + n, data + length);
    if (!a.pendingOut.empty())
        signalReader(a); // to wait for the terminal's room
    return SendResult::Sent;
}

uint64_t hangUps()
{
    return attached().hangUps.load();
}

bool hostConnected()
{
    Attached& a = attached();
    return a.fd >= 0 && !hangUp(a.fd);
}
} // namespace Sim::SerialPort
