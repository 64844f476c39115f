// The USB/IP server's side of one connection, on the bytes a client sends: the request that opens
// it and, once the device is imported, CMD_SUBMIT and CMD_UNLINK PDUs with their data, on the
// started firmware. Before every read of the server the firmware runs a main loop pass and the
// host controller polls, so transfers complete, and replies go out, while later PDUs arrive.
//
// Input: the first byte picks the opening: odd, a well-formed import of bus id 1-1 comes first
// and the rest is the URB phase; even, the rest is the whole connection, opening included.
// Checks: the client never holds more than its allowance of requests and bytes, and nothing once
// it has gone; every reply is a whole RET_SUBMIT or RET_UNLINK; and a new client that imports the
// device afterwards reads its device descriptor.
#include "FuzzBoard.h"

#include "SimUsbHost.h"
#include "SimUsbip.h"
#include "SimUsbipSession.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int kTurnsAtTheEnd = 50;

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The client: bytes from the input, replies checked and kept.
class FuzzLink : public Sim::Usbip::Link
{
public:
    FuzzLink(const uint8_t* data, size_t size) : m_data(data, data + size) {}

    void watch(const Sim::Usbip::Session* session) { m_session = session; }

    bool read(void* buffer, size_t n) override
    {
        turn();
        if (m_closed || n > m_data.size() - m_at)
        {
            // The client leaves; what it had under way may still complete meanwhile.
            for (int i = 0; i < kTurnsAtTheEnd; ++i)
                turn();
            return false;
        }
        std::memcpy(buffer, m_data.data() + m_at, n);
        m_at += n;
        return true;
    }

    bool write(const std::vector<uint8_t>& bytes) override
    {
        if (bytes.size() < 48)
            Fuzz::fail("a USB/IP reply shorter than its header");
        const uint32_t command = get32(bytes.data());
        if (command != 3 && command != 4)
            Fuzz::fail("a USB/IP reply that is neither RET_SUBMIT nor RET_UNLINK");
        // A RET_SUBMIT carries the data of an IN transfer, as much as it says it moved.
        if (command == 3 && bytes.size() != 48 && bytes.size() - 48 != get32(bytes.data() + 0x18))
            Fuzz::fail("a RET_SUBMIT whose data does not match its actual length");
        m_replies.push_back(bytes);
        return true;
    }

    void close() override { m_closed = true; }

    const std::vector<std::vector<uint8_t>>& replies() const { return m_replies; }

private:
    void turn()
    {
        Fuzz::mainLoopPass();
        Fuzz::hostController().poll();
        if (m_session && (m_session->pending() > Sim::Usbip::kMaxPending ||
                          m_session->buffered() > Sim::Usbip::kMaxBuffered))
            Fuzz::fail("a USB/IP client holds more than its allowance");
    }

    std::vector<uint8_t> m_data;
    size_t m_at = 0;
    bool m_closed = false;
    const Sim::Usbip::Session* m_session = nullptr;
    std::vector<std::vector<uint8_t>> m_replies;
};

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

std::vector<uint8_t> importRequest()
{
    std::vector<uint8_t> b = {0x01, 0x11, 0x80, 0x03, 0, 0, 0, 0};
    b.resize(8 + 32, 0);
    std::memcpy(b.data() + 8, Sim::Usbip::kBusId, std::strlen(Sim::Usbip::kBusId));
    return b;
}

// What the server learns of the device when it imports it.
Sim::UsbDeviceInfo enumerate()
{
    Sim::UsbDeviceInfo info;
    Fuzz::controlTransfer(0x80, 6, 0x0100, 0, 18);
    info.device = Fuzz::lastControlData();
    Fuzz::controlTransfer(0x80, 6, 0x0200, 0, 9);
    const auto head = Fuzz::lastControlData();
    if (info.device.size() != 18 || head.size() != 9)
        Fuzz::fail("the device does not give its descriptors");
    Fuzz::controlTransfer(0x80, 6, 0x0200, 0, static_cast<uint16_t>(head[2] | head[3] << 8));
    info.configuration = Fuzz::lastControlData();
    Sim::usbParseConfiguration(info);
    return info;
}

// Serves one connection as the server does; returns what it replied after the opening.
std::vector<std::vector<uint8_t>> serve(const std::vector<uint8_t>& bytes, const Sim::UsbDeviceInfo& info)
{
    FuzzLink link(bytes.data(), bytes.size());
    const Sim::Usbip::Operation op = Sim::Usbip::readOperation(link);
    if (op.kind != Sim::Usbip::Operation::Kind::Import || op.busid != Sim::Usbip::kBusId)
        return {};
    if (Sim::Usbip::importReply(&info).size() != 8 + 312)
        Fuzz::fail("an import reply without its device record");
    Sim::Usbip::Session session(link, Fuzz::hostController(), info);
    link.watch(&session);
    session.run();
    if (session.pending() != 0 || session.buffered() != 0)
        Fuzz::fail("a USB/IP client that left still holds requests");
    link.watch(nullptr);
    // The server leaves the device as a fresh one for the next client.
    Fuzz::hostController().cancelAll();
    Fuzz::hostController().busReset(Sim::Usbip::kAddress);
    return link.replies();
}

void checkTheNextClientReadsTheDeviceDescriptor(const Sim::UsbDeviceInfo& info)
{
    std::vector<uint8_t> b = importRequest();
    put32(b, 1);       // CMD_SUBMIT
    put32(b, 4711);    // seqnum
    put32(b, 0x10002); // devid
    put32(b, 1);       // IN
    put32(b, 0);       // endpoint 0
    put32(b, 0);       // flags
    put32(b, 18);      // length
    b.resize(b.size() + 12, 0);
    const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    b.insert(b.end(), setup, setup + 8);
    for (const auto& reply : serve(b, info))
        if (get32(reply.data()) == 3 && get32(reply.data() + 4) == 4711)
        {
            if (get32(reply.data() + 0x14) != 0 || reply.size() != 48 + 18 || reply[48 + 1] != 1)
                Fuzz::fail("the next USB/IP client gets no device descriptor");
            return;
        }
    Fuzz::fail("the next USB/IP client gets no answer");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fuzz::freshBoard();
    Fuzz::startInstrument();
    const Sim::UsbDeviceInfo info = enumerate();
    std::vector<uint8_t> bytes;
    if (data[0] & 1)
        bytes = importRequest();
    bytes.insert(bytes.end(), data + 1, data + size);
    serve(bytes, info);
    Fuzz::checkRelayRules();
    checkTheNextClientReadsTheDeviceDescriptor(info);
    Fuzz::stopInstrument();
    return 0;
}
