// The remote channel on the USBTMC/USB488 interface: its own FIFO with room for the bulk-IN
// header, the last bulk headers of the host, the service request notification, and receive flow
// control through the USB interrupt mask.
#pragma once

#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/TransmitFifoUsbtmc.h"
#include "BaseSystem/UsbtmcHeader.h"

class RemoteChannelUsbtmc : public RemoteChannel, public ScpiStatus::ISrqObserver
{
public:
    RemoteChannelUsbtmc();
    ~RemoteChannelUsbtmc() override;

    void Push(uint8_t* data, uint32_t length) override { fifo->Push(data, length); }
    void EnableReceive() override;
    void DisableReceive() override;
    bool isOpen() override { return true; }
    void notifySrq(uint8_t statusByte) override;

    void SetUsbtmcMsgOutHeader(const UsbtmcBulkOutHeader* header);
    void SetUsbtmcMsgInHeader(const UsbtmcBulkInHeader* header);
    TransmitFifoUsbtmc* usbtmcFifo() { return static_cast<TransmitFifoUsbtmc*>(fifo); }

    UsbtmcBulkOutHeader msgOutHeader{};
    UsbtmcBulkInHeader msgInHeader{};
    bool receiveEnabled = false;
};
