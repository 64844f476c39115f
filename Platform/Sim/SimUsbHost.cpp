#include "SimUsbHost.h"

#include "SimUsbPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace Sim
{
using UsbPort::Handshake;

namespace
{
// A control transaction's handshake: a NAK is tried again later, anything but an ACK stalls the
// whole transfer. True when the transaction went through.
bool controlAcked(UsbTransfer& t, Handshake h, bool& progressed)
{
    if (h == Handshake::Nak)
        return false;
    progressed = true;
    if (h != Handshake::Ack)
    {
        t.status = UsbStatus::Pipe;
        t.actual = 0;
        return false;
    }
    return true;
}

// Appends an IN packet to the transfer's data; false (Overflow) when it does not fit. The data
// grows with what arrives: a request for much gets room only as the device fills it.
bool appendIn(UsbTransfer& t, const uint8_t* packet, size_t n)
{
    if (n > t.length - t.actual)
    {
        t.status = UsbStatus::Overflow;
        return false;
    }
    t.data.insert(t.data.end(), packet, packet + n);
    t.actual += static_cast<uint32_t>(n);
    return true;
}
} // namespace

std::array<uint8_t, 8> usbSetupPacket(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                      uint16_t wIndex, uint16_t wLength)
{
    return {bmRequestType,
            bRequest,
            static_cast<uint8_t>(wValue),
            static_cast<uint8_t>(wValue >> 8),
            static_cast<uint8_t>(wIndex),
            static_cast<uint8_t>(wIndex >> 8),
            static_cast<uint8_t>(wLength),
            static_cast<uint8_t>(wLength >> 8)};
}

UsbHostController::~UsbHostController()
{
    stop();
}

UsbHostController::Id UsbHostController::submit(std::unique_ptr<UsbTransfer> t)
{
    Id id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        t->status = UsbStatus::Ok;
        t->actual = 0;
        t->offset = 0;
        if (t->type == UsbTransferType::Control)
        {
            t->stage = UsbTransfer::Stage::Setup;
            t->length = static_cast<uint32_t>(t->setup[6] | t->setup[7] << 8);
            if (t->setup[0] & 0x80)
                t->data.clear();
            else
                t->data.resize(t->length);
        }
        else
        {
            t->stage = UsbTransfer::Stage::Bulk;
            if (t->endpoint & 0x80)
                t->data.clear();
            else
                t->length = static_cast<uint32_t>(t->data.size());
        }
        const uint8_t key = t->type == UsbTransferType::Control ? 0 : t->endpoint;
        m_queues[key].push_back(Entry{id, std::move(t)});
    }
    UsbPort::wakeAll();
    return id;
}

bool UsbHostController::cancel(Id id)
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, q] : m_queues)
        for (auto it = q.begin(); it != q.end(); ++it)
            if (it->id == id)
            {
                q.erase(it);
                return true;
            }
    return false;
}

void UsbHostController::cancelAll()
{
    std::lock_guard lock(m_mutex);
    m_queues.clear();
}

size_t UsbHostController::queued() const
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& [key, q] : m_queues)
        n += q.size();
    return n;
}

// One bus transaction at most per call; returns true when the transfer is finished.
bool UsbHostController::step(UsbTransfer& t, bool& progressed)
{
    using Stage = UsbTransfer::Stage;
    if (!UsbPort::attached())
    {
        t.status = UsbStatus::Shutdown;
        return true;
    }
    uint8_t packet[UsbPort::kMaxPacket];
    size_t n = 0;
    const uint8_t epNum = t.endpoint & 0x0F;
    switch (t.stage)
    {
    case Stage::Setup:
    {
        if (UsbPort::setup(t.setup.data()) != Handshake::Ack)
        {
            t.status = UsbStatus::Shutdown;
            return true;
        }
        progressed = true;
        if (t.length == 0)
            t.stage = Stage::StatusIn;
        else
            t.stage = (t.setup[0] & 0x80) ? Stage::DataIn : Stage::DataOut;
        return false;
    }
    case Stage::DataIn:
    {
        const Handshake h = UsbPort::in(0, packet, n);
        if (!controlAcked(t, h, progressed))
            return h != Handshake::Nak;
        if (!appendIn(t, packet, n))
            return true;
        if (n < UsbPort::kMaxPacket || t.actual == t.length)
            t.stage = Stage::StatusOut;
        return false;
    }
    case Stage::DataOut:
    {
        const size_t chunk = std::min<size_t>(UsbPort::kMaxPacket, t.length - t.offset);
        const Handshake h = UsbPort::out(0, t.data.data() + t.offset, chunk);
        if (!controlAcked(t, h, progressed))
            return h != Handshake::Nak;
        t.offset += static_cast<uint32_t>(chunk);
        if (t.offset >= t.length)
        {
            t.actual = t.length;
            t.stage = Stage::StatusIn;
        }
        return false;
    }
    case Stage::StatusIn:
    {
        const Handshake h = UsbPort::in(0, packet, n);
        if (!controlAcked(t, h, progressed))
            return h != Handshake::Nak;
        if (n != 0)
            t.status = UsbStatus::Protocol;
        return true;
    }
    case Stage::StatusOut:
    {
        const Handshake h = UsbPort::out(0, nullptr, 0);
        if (!controlAcked(t, h, progressed))
            return h != Handshake::Nak;
        return true;
    }
    case Stage::Bulk:
    case Stage::ZeroPacket:
    {
        const uint16_t mps = UsbPort::maxPacketSize(t.endpoint);
        if (mps == 0)
            return false; // not configured (yet): the host keeps asking
        if (t.endpoint & 0x80)
        {
            const Handshake h = UsbPort::in(epNum, packet, n);
            if (h == Handshake::Nak || h == Handshake::NoDevice)
                return false;
            progressed = true;
            if (h == Handshake::Stall)
            {
                t.status = UsbStatus::Pipe;
                return true;
            }
            if (!appendIn(t, packet, n))
                return true;
            if (n < mps || t.actual == t.length)
            {
                if (t.shortNotOk && t.actual < t.length)
                    t.status = UsbStatus::RemoteIo;
                t.data.resize(t.actual);
                return true;
            }
            return false;
        }
        const bool zlp = t.stage == Stage::ZeroPacket;
        const size_t chunk = zlp ? 0 : std::min<size_t>(mps, t.length - t.offset);
        const Handshake h = UsbPort::out(epNum, t.data.data() + t.offset, chunk);
        if (h == Handshake::Nak || h == Handshake::NoDevice)
            return false;
        progressed = true;
        if (h == Handshake::Stall)
        {
            t.status = UsbStatus::Pipe;
            t.actual = t.offset;
            return true;
        }
        t.offset += static_cast<uint32_t>(chunk);
        t.actual = t.offset;
        if (zlp || t.length == 0)
            return true;
        if (t.offset >= t.length)
        {
            if (t.zeroPacket && t.length % mps == 0)
            {
                t.stage = Stage::ZeroPacket;
                return false;
            }
            return true;
        }
        return false;
    }
    }
    return true;
}

bool UsbHostController::poll()
{
    std::lock_guard lock(m_mutex);
    bool any = false;
    for (auto& [key, q] : m_queues)
    {
        // Several transactions per endpoint and round, while the device keeps answering.
        for (int budget = 64; budget > 0 && !q.empty(); --budget)
        {
            UsbTransfer& t = *q.front().transfer;
            bool progressed = false;
            const bool finished = step(t, progressed);
            any = any || progressed || finished;
            if (!finished)
            {
                if (!progressed)
                    break;
                continue;
            }
            Entry e = std::move(q.front());
            q.pop_front();
            UsbTransfer& done = *e.transfer;
            const bool in = done.type == UsbTransferType::Control ? (done.setup[0] & 0x80) != 0
                                                                  : (done.endpoint & 0x80) != 0;
            if (in)
                done.data.resize(done.actual);
            if (e.transfer->onComplete)
                e.transfer->onComplete(*e.transfer);
        }
    }
    return any;
}

void UsbHostController::busReset(uint8_t address)
{
    UsbPort::busReset();
    auto t = std::make_unique<UsbTransfer>();
    t->type = UsbTransferType::Control;
    t->setup = usbSetupPacket(0x00, 5, address, 0, 0);
    submit(std::move(t));
}

void UsbHostController::start()
{
    if (m_running.exchange(true))
        return;
    m_thread = std::thread(
        [this]
        {
            while (m_running)
            {
                const uint64_t seen = UsbPort::changeCount();
                // Every change of the device or of the queued transfers wakes the thread; the
                // timeout only retries what the device refused, as a host does on NAK.
                if (!poll())
                    UsbPort::waitForChange(seen, std::chrono::milliseconds(100));
            }
        });
}

void UsbHostController::stop()
{
    if (!m_running.exchange(false))
        return;
    UsbPort::wakeAll();
    if (m_thread.joinable())
        m_thread.join();
}

int UsbHostController::runSync(UsbTransfer& transfer, const std::function<void()>& serve, unsigned maxRounds)
{
    bool done = false;
    auto copy = std::make_unique<UsbTransfer>(transfer);
    copy->onComplete = [&](UsbTransfer& t)
    {
        transfer.status = t.status;
        transfer.actual = t.actual;
        transfer.data = t.data;
        done = true;
    };
    const Id id = submit(std::move(copy));
    for (unsigned i = 0; i < maxRounds && !done; ++i)
    {
        poll();
        if (serve)
            serve();
    }
    if (!done)
    {
        cancel(id);
        transfer.status = UsbStatus::TimedOut;
    }
    return transfer.status;
}

int UsbHostController::transferSync(UsbTransfer& transfer, unsigned timeoutMs)
{
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        UsbTransfer result;
    };
    auto wait = std::make_shared<Wait>();
    auto copy = std::make_unique<UsbTransfer>(transfer);
    copy->onComplete = [wait](UsbTransfer& t)
    {
        std::lock_guard lock(wait->mutex);
        wait->result.status = t.status;
        wait->result.actual = t.actual;
        wait->result.data = t.data;
        wait->done = true;
        wait->cv.notify_all();
    };
    const Id id = submit(std::move(copy));
    std::unique_lock lock(wait->mutex);
    if (!wait->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return wait->done; }))
    {
        lock.unlock();
        if (cancel(id))
        {
            transfer.status = UsbStatus::TimedOut;
            transfer.actual = 0;
            transfer.data.clear();
            return transfer.status;
        }
        lock.lock();
        wait->cv.wait(lock, [&] { return wait->done; }); // it completed meanwhile
    }
    transfer.status = wait->result.status;
    transfer.actual = wait->result.actual;
    transfer.data = wait->result.data;
    return transfer.status;
}

void usbParseConfiguration(UsbDeviceInfo& info)
{
    info.interfaces.clear();
    info.endpointType.fill(0);
    const auto& c = info.configuration;
    for (size_t i = 0; i + 1 < c.size() && c[i] >= 2; i += c[i])
    {
        if (i + c[i] > c.size())
            break;
        if (c[i + 1] == 4 && c[i] >= 9)
            info.interfaces.push_back({c[i + 2], c[i + 5], c[i + 6], c[i + 7]});
        else if (c[i + 1] == 5 && c[i] >= 7)
        {
            const uint8_t address = c[i + 2];
            info.endpointType[(address & 0x0F) | (address & 0x80 ? 16 : 0)] = c[i + 3] & 0x03;
        }
    }
}

bool usbEnumerate(UsbHostController& host, uint8_t address, UsbDeviceInfo& info, unsigned timeoutMs)
{
    host.busReset(address);
    auto get = [&](uint16_t wValue, uint16_t wLength, std::vector<uint8_t>& out)
    {
        UsbTransfer t;
        t.type = UsbTransferType::Control;
        t.setup = usbSetupPacket(0x80, 6, wValue, 0, wLength);
        if (host.transferSync(t, timeoutMs) != UsbStatus::Ok)
            return false;
        out = t.data;
        return true;
    };
    if (!get(0x0100, 18, info.device) || info.device.size() != 18)
        return false;
    std::vector<uint8_t> head;
    if (!get(0x0200, 9, head) || head.size() != 9)
        return false;
    if (!get(0x0200, static_cast<uint16_t>(head[2] | head[3] << 8), info.configuration))
        return false;
    usbParseConfiguration(info);
    return true;
}
} // namespace Sim
