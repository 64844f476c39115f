#include "BaseSystem/RemoteChannelUsbtmc.h"

#include "BaseSystem/Trace.h"
#include "BaseSystem/Usb.h"
#include "usbd_usbtmc_if.h"

#include <cstring>

RemoteChannelUsbtmc::RemoteChannelUsbtmc() : RemoteChannel(USBTMC, nullptr)
{
    SetUsbtmcMsgOutHeader(nullptr);
    SetUsbtmcMsgInHeader(nullptr);
    Usb::DisableIRQ();
    receiveEnabled = false;
    ScpiStatus::registerSrqObserver(this);
    fifo = new TransmitFifoUsbtmc;
    fifo->Reset();
    TraceTrace(5, "Open %s %d", getTypeStr(), id);
}

RemoteChannelUsbtmc::~RemoteChannelUsbtmc()
{
    ScpiStatus::unregisterSrqObserver(this);
}

void RemoteChannelUsbtmc::EnableReceive()
{
    if (receiveEnabled)
        return;
    // A packet held back for want of queue room goes first; without room the host keeps waiting.
    if (!Usb::releaseHeldUsbtmc())
        return;
    // Flag first: the pending interrupt runs as soon as it is unmasked and may mask it again.
    receiveEnabled = true;
    Usb::EnableIRQ();
}

void RemoteChannelUsbtmc::DisableReceive()
{
    if (!receiveEnabled)
        return;
    Usb::DisableIRQ();
    receiveEnabled = false;
}

void RemoteChannelUsbtmc::notifySrq(uint8_t statusByte)
{
    const uint8_t notification[2] = {0x81, static_cast<uint8_t>(statusByte | 0x40)};
    Usbtmc_Transmit_IRQ(notification, sizeof notification);
}

void RemoteChannelUsbtmc::SetUsbtmcMsgOutHeader(const UsbtmcBulkOutHeader* header)
{
    if (header)
        std::memcpy(&msgOutHeader, header, sizeof msgOutHeader);
    else
        std::memset(&msgOutHeader, 0, sizeof msgOutHeader);
}

void RemoteChannelUsbtmc::SetUsbtmcMsgInHeader(const UsbtmcBulkInHeader* header)
{
    if (header)
        std::memcpy(&msgInHeader, header, sizeof msgInHeader);
    else
        std::memset(&msgInHeader, 0, sizeof msgInHeader);
}
