#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/Trace.h"
#include "BaseSystem/Usb.h"
#include "HalTick.h"
#include "usbd_cdc_if2.h"

#include <cstring>

void UsbHandleReceiveCdc(char* data, int length)
{
    Usb::handleReceiveCdc(data, length);
}

void Usb::handleReceiveCdc(char* data, int length)
{
    if (!data || length <= 0)
        return;
    if (length > kCdcPacketSize)
    {
        TraceTrace(3, "Usb: Buffer overrun   ");
        length = kCdcPacketSize;
    }
    char* const end = data + length;
    for (char* cr = data; (cr = static_cast<char*>(std::memchr(cr, '\r', static_cast<size_t>(end - cr))));)
        *cr++ = '\n';
    if (RemoteChannel* cdc = RemoteChannels::first(RemoteChannel::CDC))
        cdc->BuildCommand(reinterpret_cast<uint8_t*>(data), static_cast<uint32_t>(length), false);
}

void Usb::handleTransmitCdc()
{
    RemoteChannel* cdc = RemoteChannels::first(RemoteChannel::CDC);
    if (!cdc || !cdc->fifo)
        return;
    uint32_t remaining = cdc->fifo->unsentBytes();
    if (remaining == 0)
        return;
    uint8_t* bytes = cdc->fifo->pop(remaining);
    while (remaining > 0)
    {
        const uint16_t chunk = static_cast<uint16_t>(remaining < kCdcPacketSize ? remaining : kCdcPacketSize);
        uint8_t result = CDC_Transmit_FS(bytes, chunk);
        for (int retry = 0; result == USBD_BUSY && retry < 1000; ++retry)
        {
            HAL_Delay(1);
            result = CDC_Transmit_FS(bytes, chunk);
        }
        if (result != USBD_OK)
        {
            TraceTrace(3, "UsbHandleTransmitCdc cannot send %d Bytes", static_cast<int>(chunk));
            return;
        }
        bytes += chunk;
        remaining -= chunk;
    }
}
