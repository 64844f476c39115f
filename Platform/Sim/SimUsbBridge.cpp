#include "SimUsbBridge.h"

#include "BoardMap.h"
#include "SimSerialPort.h"
#include "SimSocket.h"
#include "SimUsbHost.h"
#include "SimUsbPort.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Sim::UsbBridge
{
namespace
{
constexpr uint8_t kTmcOut = BoardMap::Usb::kUsbtmcOutEp, kTmcIn = BoardMap::Usb::kUsbtmcInEp;
constexpr uint8_t kCdcOut = BoardMap::Usb::kCdcOutEp, kCdcIn = BoardMap::Usb::kCdcInEp;
constexpr uint32_t kRequestSize = 65520; // what a request asks for; the device sends less
constexpr uint32_t kTmcInUrb = 8192;     // more than any one reply transfer
constexpr size_t kCdcOutChunk = 512;

struct Bridge
{
    std::atomic<bool> running{false};
    bool bridgeSerial = false;
    int scpiListenFd = -1;
    std::thread hostThread, scpiThread;
    UsbHostController host;

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::vector<uint8_t>> cdcIn;   // from the device, for the serial port
    std::deque<std::vector<uint8_t>> replies; // from the device, for the SCPI client
    bool configured = false;
    bool cdcOutBusy = false;
    unsigned cdcReads = 0;    // CDC bulk-IN reads queued
    int client = -1;          // the SCPI client, -1 when none
    bool clientFresh = false; // dropped replies until the new client has sent a line
    uint8_t bTag = 0;
    Stats stats;
};

Bridge& bridge()
{
    static Bridge b;
    return b;
}

uint8_t nextTag(Bridge& b)
{
    b.bTag = static_cast<uint8_t>(b.bTag % 255 + 1);
    return b.bTag;
}

std::vector<uint8_t> bulkHeader(uint8_t msgId, uint8_t tag, uint32_t size, uint8_t attributes)
{
    std::vector<uint8_t> h = {msgId, tag, static_cast<uint8_t>(~tag), 0};
    for (int i = 0; i < 4; ++i)
        h.push_back(static_cast<uint8_t>(size >> (8 * i)));
    h.push_back(attributes);
    h.resize(12, 0);
    return h;
}

void submitOut(Bridge& b, uint8_t ep, std::vector<uint8_t> data, std::function<void(UsbTransfer&)> done = {})
{
    auto t = std::make_unique<UsbTransfer>();
    t->endpoint = ep;
    t->data = std::move(data);
    t->onComplete = std::move(done);
    b.host.submit(std::move(t));
}

void requestReply(Bridge& b);

// A reply transfer has come back: keep its message bytes, ask for the next one.
void onTmcIn(UsbTransfer& t)
{
    Bridge& b = bridge();
    if (!b.running)
        return;
    if (t.status == UsbStatus::Ok && t.data.size() >= 12 && t.data[0] == 2)
    {
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= uint32_t(t.data[4 + i]) << (8 * i);
        size = std::min<uint32_t>(size, static_cast<uint32_t>(t.data.size() - 12));
        if (size)
        {
            std::lock_guard lock(b.mutex);
            b.replies.emplace_back(t.data.begin() + 12, t.data.begin() + 12 + size);
            b.cv.notify_all();
        }
    }
    if (t.status != UsbStatus::Shutdown)
        requestReply(b);
}

void requestReply(Bridge& b)
{
    uint8_t tag;
    {
        std::lock_guard lock(b.mutex);
        tag = nextTag(b);
    }
    submitOut(b, kTmcOut, bulkHeader(2, tag, kRequestSize, 0));
    auto in = std::make_unique<UsbTransfer>();
    in->endpoint = kTmcIn;
    in->length = kTmcInUrb;
    in->onComplete = onTmcIn;
    b.host.submit(std::move(in));
}

void submitCdcIn(Bridge& b);

// Several reads stay queued, as a serial driver keeps them, so that the device never waits for
// the host between two transfers; the queue of received bytes bounds how far it runs ahead.
constexpr unsigned kCdcReads = 4;
constexpr size_t kCdcAhead = 64;

void onCdcIn(UsbTransfer& t)
{
    Bridge& b = bridge();
    if (!b.running || t.status == UsbStatus::Shutdown)
        return;
    bool again;
    {
        std::lock_guard lock(b.mutex);
        --b.cdcReads;
        b.cdcIn.push_back(t.data);
        again = b.cdcIn.size() < kCdcAhead;
        b.cv.notify_all();
    }
    if (again)
        submitCdcIn(b);
}

void submitCdcIn(Bridge& b)
{
    {
        std::lock_guard lock(b.mutex);
        ++b.cdcReads;
    }
    auto in = std::make_unique<UsbTransfer>();
    in->endpoint = kCdcIn;
    in->length = 64;
    in->onComplete = onCdcIn;
    b.host.submit(std::move(in));
}

bool control(Bridge& b, uint8_t bm, uint8_t request, uint16_t value, uint16_t index,
             std::vector<uint8_t> out = {})
{
    UsbTransfer t;
    t.type = UsbTransferType::Control;
    t.setup = usbSetupPacket(bm, request, value, index, static_cast<uint16_t>(out.size()));
    t.data = std::move(out);
    return b.host.transferSync(t, 2000) == UsbStatus::Ok;
}

void hostLoop()
{
    Bridge& b = bridge();
    UsbDeviceInfo info;
    while (b.running && !UsbPort::attached())
        UsbPort::waitForChange(UsbPort::changeCount(), std::chrono::milliseconds(50));
    while (b.running && !usbEnumerate(b.host, 1, info))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!b.running)
        return;
    control(b, 0x00, 9, 1, 0);                                                // SET_CONFIGURATION 1
    control(b, 0x21, 0x20, 0, 1, {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08}); // 115200 8N1
    control(b, 0x21, 0x22, 3, 1);                                             // DTR and RTS
    {
        std::lock_guard lock(b.mutex);
        b.configured = true;
        b.stats.enumerated = true;
    }
    requestReply(b);
    for (unsigned i = 0; i < kCdcReads; ++i)
        submitCdcIn(b);
    if (b.bridgeSerial)
        SerialPort::wakeReader();

    std::unique_lock lock(b.mutex);
    while (b.running)
    {
        b.cv.wait_for(lock, std::chrono::milliseconds(500),
                      [&] { return !b.running || !b.cdcIn.empty() || !b.replies.empty(); });
        while (!b.replies.empty())
        {
            std::vector<uint8_t> reply = std::move(b.replies.front());
            b.replies.pop_front();
            ++b.stats.scpiReplies;
            const int fd = b.client;
            if (fd < 0 || b.clientFresh)
                continue; // nobody asked for it on this connection
            lock.unlock();
            Socket::sendAll(fd, reply.data(), reply.size());
            lock.lock();
        }
        while (!b.cdcIn.empty())
        {
            std::vector<uint8_t> bytes = std::move(b.cdcIn.front());
            b.cdcIn.pop_front();
            b.stats.cdcBytesIn += bytes.size();
            lock.unlock();
            // A host that does not read holds the device back, as a full USB buffer would.
            while (b.running && b.bridgeSerial &&
                   SerialPort::send(bytes.data(), bytes.size()) == SerialPort::SendResult::Busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
            if (b.cdcReads < kCdcReads)
            {
                lock.unlock();
                submitCdcIn(b);
                lock.lock();
            }
        }
    }
}

// One DEV_DEP_MSG_OUT transfer; end: the message ends with it (EOM).
void sendScpiMessage(Bridge& b, std::vector<uint8_t> bytes, bool end)
{
    uint8_t tag;
    {
        std::lock_guard lock(b.mutex);
        tag = nextTag(b);
        b.clientFresh = false;
        if (end)
            ++b.stats.scpiMessages;
    }
    std::vector<uint8_t> msg = bulkHeader(1, tag, static_cast<uint32_t>(bytes.size()), end ? 1 : 0);
    msg.insert(msg.end(), bytes.begin(), bytes.end());
    msg.resize((msg.size() + 3) & ~size_t(3), 0);
    submitOut(b, kTmcOut, std::move(msg));
}

void serveScpiClient(int fd)
{
    Bridge& b = bridge();
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard lock(b.mutex);
        b.client = fd;
        b.clientFresh = true;
    }
    std::vector<uint8_t> line;
    bool overlong = false; // the line has passed kMaxScpiLine: the rest of it up to its line feed is dropped
    uint8_t buffer[4096];
    for (;;)
    {
        const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        for (ssize_t i = 0; i < r; ++i)
        {
            const uint8_t c = buffer[i];
            if (overlong)
            {
                if (c != '\n')
                    continue;
                // The firmware has the line's first part, far more than a command may hold: its
                // end makes it refuse the whole line ("Command too long").
                overlong = false;
                sendScpiMessage(b, {c}, true);
                continue;
            }
            line.push_back(c);
            if (c == '\n')
            {
                sendScpiMessage(b, std::move(line), true);
                line.clear();
            }
            else if (line.size() >= kMaxScpiLine)
            {
                // Sent on as the start of a message, never as a message of its own, so that
                // nothing of the line's tail runs as a command.
                sendScpiMessage(b, std::move(line), false);
                line.clear();
                overlong = true;
            }
        }
    }
    std::lock_guard lock(b.mutex);
    b.client = -1;
}

void scpiLoop()
{
    Bridge& b = bridge();
    while (b.running)
    {
        const int fd = ::accept(b.scpiListenFd, nullptr, nullptr);
        if (fd < 0)
        {
            if (!b.running)
                break;
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        serveScpiClient(fd); // one client at a time; the next waits in the backlog
        ::close(fd);
    }
}
} // namespace

int openScpiListener(const std::string& bindAddress, int port, std::string& error)
{
    Socket::ListenFailure failure;
    const int fd = Socket::openTcpListener(bindAddress, port, failure);
    if (failure == Socket::ListenFailure::Socket)
        error = std::string("SCPI socket: ") + std::strerror(errno);
    else if (fd < 0)
        error = "SCPI socket: cannot listen on " + bindAddress + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
    return fd;
}

void start(int scpiListenFd, bool bridgeSerialPort)
{
    Bridge& b = bridge();
    if (b.running.exchange(true))
        return;
    b.bridgeSerial = bridgeSerialPort;
    b.scpiListenFd = scpiListenFd;
    b.host.start();
    b.hostThread = std::thread(hostLoop);
    if (scpiListenFd >= 0)
        b.scpiThread = std::thread(scpiLoop);
}

void stop()
{
    Bridge& b = bridge();
    if (!b.running.exchange(false))
        return;
    {
        std::lock_guard lock(b.mutex); // a host loop between its check and its wait sees the end
    }
    b.cv.notify_all();
    if (b.scpiListenFd >= 0)
        ::shutdown(b.scpiListenFd, SHUT_RDWR);
    {
        std::lock_guard lock(b.mutex);
        if (b.client >= 0)
            ::shutdown(b.client, SHUT_RDWR);
    }
    b.host.cancelAll();
    UsbPort::wakeAll();
    if (b.hostThread.joinable())
        b.hostThread.join();
    if (b.scpiThread.joinable())
        b.scpiThread.join();
    b.host.stop();
}

size_t cdcReceive(const uint8_t* data, size_t length)
{
    Bridge& b = bridge();
    {
        std::lock_guard lock(b.mutex);
        if (!b.configured || b.cdcOutBusy || length == 0)
            return 0;
        b.cdcOutBusy = true;
        b.stats.cdcBytesOut += std::min(length, kCdcOutChunk);
    }
    const size_t n = std::min(length, kCdcOutChunk);
    submitOut(b, kCdcOut, std::vector<uint8_t>(data, data + n),
              [](UsbTransfer&)
              {
                  Bridge& br = bridge();
                  {
                      std::lock_guard lock(br.mutex);
                      br.cdcOutBusy = false;
                  }
                  SerialPort::wakeReader();
              });
    return n;
}

Stats stats()
{
    std::lock_guard lock(bridge().mutex);
    return bridge().stats;
}
} // namespace Sim::UsbBridge
