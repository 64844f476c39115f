#include "SimCdcBridge.h"

#include "BaseSystem/Usb.h"
#include "HalVectors.h"
#include "SimBoard.h"
#include "SimSerialPort.h"
#include "usbd_cdc_if2.h"

#include <deque>
#include <mutex>

namespace
{
// What the host has sent and the firmware has not received yet; a full buffer holds the host
// back, as the USB device's receive buffer of 2048 bytes would.
constexpr size_t kReceiveBuffer = 2048;

std::mutex g_mutex;
std::deque<uint8_t> g_received;

size_t receive(const uint8_t* data, size_t length)
{
    size_t taken = 0;
    {
        std::lock_guard lock(g_mutex);
        while (taken < length && g_received.size() < kReceiveBuffer)
            g_received.push_back(data[taken++]);
    }
    if (taken)
        Sim::raiseIrq(OTG_FS_IRQn);
    return taken;
}
} // namespace

namespace Sim::CdcBridge
{
void start(int serialMasterFd) { Sim::SerialPort::attach(serialMasterFd, receive); }
} // namespace Sim::CdcBridge

// One packet per interrupt, as the device controller would deliver them.
extern "C" void OTG_FS_IRQHandler()
{
    char packet[Usb::kCdcPacketSize];
    int length = 0;
    bool more = false;
    {
        std::lock_guard lock(g_mutex);
        while (length < Usb::kCdcPacketSize && !g_received.empty())
        {
            packet[length++] = static_cast<char>(g_received.front());
            g_received.pop_front();
        }
        more = !g_received.empty();
    }
    if (more)
        Sim::raiseIrq(OTG_FS_IRQn);
    Sim::SerialPort::wakeReader();
    if (length)
        UsbHandleReceiveCdc(packet, length);
}

uint8_t CDC_Transmit_FS(uint8_t* data, uint16_t length)
{
    switch (Sim::SerialPort::send(data, length))
    {
    case Sim::SerialPort::SendResult::Busy: return USBD_BUSY;
    case Sim::SerialPort::SendResult::Sent:
    case Sim::SerialPort::SendResult::NoListener: break;
    }
    return USBD_OK;
}
