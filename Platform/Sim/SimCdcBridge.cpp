#include "SimCdcBridge.h"

#include "BaseSystem/Usb.h"
#include "HalCortex.h"
#include "SimBoard.h"
#include "SimSerialPort.h"
#include "usbd_cdc_if2.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace
{
// What the host has sent and the firmware has not received yet; a full buffer holds the host
// back, as the USB device's receive buffer of 2048 bytes would.
constexpr size_t kReceiveBuffer = 2048;
// While the firmware masks the USB interrupt, look again after this long.
constexpr uint64_t kMaskedRetryNs = 1'000'000;

std::mutex g_mutex;
std::deque<uint8_t> g_received;
std::atomic<bool> g_deliveryPending{false};

bool usbInterruptMasked() { return !Sim::irqEnabled(OTG_FS_IRQn) || !Hal::interruptsEnabled(); }

// Runs on the firmware thread at a seam call, like the USB interrupt would: hands over the
// received bytes in packets of at most 64 bytes, unless the firmware masks the interrupt.
void deliver()
{
    for (;;)
    {
        if (usbInterruptMasked())
        {
            Sim::schedule(Sim::nowNs() + kMaskedRetryNs, deliver);
            return;
        }
        char packet[Usb::kCdcPacketSize];
        int length = 0;
        {
            std::lock_guard lock(g_mutex);
            while (length < Usb::kCdcPacketSize && !g_received.empty())
            {
                packet[length++] = static_cast<char>(g_received.front());
                g_received.pop_front();
            }
            if (length == 0)
            {
                g_deliveryPending = false;
                return;
            }
        }
        Sim::SerialPort::wakeReader();
        UsbHandleReceiveCdc(packet, length);
    }
}

size_t receive(const uint8_t* data, size_t length)
{
    size_t taken = 0;
    {
        std::lock_guard lock(g_mutex);
        while (taken < length && g_received.size() < kReceiveBuffer)
            g_received.push_back(data[taken++]);
    }
    if (taken && !g_deliveryPending.exchange(true))
        Sim::post(deliver);
    return taken;
}
} // namespace

namespace Sim::CdcBridge
{
void start(int serialMasterFd) { Sim::SerialPort::attach(serialMasterFd, receive); }
} // namespace Sim::CdcBridge

// Weak: the CDC function of the USB device takes its place once it carries the serial port.
__attribute__((weak)) uint8_t CDC_Transmit_FS(uint8_t* data, uint16_t length)
{
    switch (Sim::SerialPort::send(data, length))
    {
    case Sim::SerialPort::SendResult::Busy: return USBD_BUSY;
    case Sim::SerialPort::SendResult::Sent:
    case Sim::SerialPort::SendResult::NoListener: break;
    }
    return USBD_OK;
}
