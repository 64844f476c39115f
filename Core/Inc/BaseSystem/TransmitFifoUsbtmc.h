// The transmit FIFO of the USBTMC channel: keeps 12 bytes in front of every reply for the
// bulk-IN header, so a reply leaves without being copied.
#pragma once

#include "BaseSystem/TransmitFifo.h"
#include "BaseSystem/UsbtmcHeader.h"

class TransmitFifoUsbtmc : public TransmitFifo
{
public:
    static constexpr uint32_t kMaxReply = kSize - Usbtmc::kHeaderSize;
    static constexpr uint32_t kMaxTransferSize = 65520;

    void Push(uint8_t* data, uint32_t length) override;
    // Writes the DEV_DEP_MSG_IN header for the request in front of the unsent bytes; returns the
    // size of the transfer (header included) that starts at the first unsent byte.
    uint32_t PatchBulkHeader(const UsbtmcBulkInHeader* request);
};
