#include "BaseSystem/TransmitFifoUsbtmc.h"

#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/StmAssert.h"

#include <cstring>

void TransmitFifoUsbtmc::Push(uint8_t* data, uint32_t length)
{
    const bool empty = writeIndex == 0;
    const uint32_t start = empty ? Usbtmc::kHeaderSize : writeIndex;
    const bool fits = length <= GetNumEmptyBytes() && start + length <= kSize;
    StmAssert::Assert(fits, "TransmitFifoUsbtmc::Push", __LINE__, "Fifo overrun", ERRH_FIFO_USBTMC_OVERRUN);
    if (!fits)
        return; // assertions switched off: never write past the buffer
    if (empty)
    {
        ScpiStatus::Stb.SetBit(ScpiStatus::StbMessageAvailable, true);
        writeIndex = Usbtmc::kHeaderSize;
    }
    std::memcpy(buffer + writeIndex, data, length);
    writeIndex += length;
}

uint32_t TransmitFifoUsbtmc::PatchBulkHeader(const UsbtmcBulkInHeader* request)
{
    StmAssert::Assert(request && request->MsgID == Usbtmc::REQUEST_DEV_DEP_MSG_IN, "PatchBulkHeader",
                      __LINE__, "illegal Bulk header MsgId", ERRH_BULK_HEADER);
    if (!request || request->MsgID != Usbtmc::REQUEST_DEV_DEP_MSG_IN || unsentBytes() == 0)
        return 0;
    if (readIndex != 0)
        readIndex -= Usbtmc::kHeaderSize; // over bytes already sent
    if (unsentBytes() <= Usbtmc::kHeaderSize)
        return 0;
    uint32_t requested = request->TransferSize;
    if (requested > kMaxTransferSize)
        requested = kMaxTransferSize;
    const uint32_t available = unsentBytes() - Usbtmc::kHeaderSize;
    uint32_t payload = available < requested ? available : requested;
    uint32_t total = payload + Usbtmc::kHeaderSize;
    bool eom = available <= requested;
    if (total % 64 == 0)
    {
        // No transfer ends on a packet boundary: the rest follows in the next one.
        payload -= Usbtmc::kHeaderSize;
        total -= Usbtmc::kHeaderSize;
        eom = false;
    }
    uint8_t* h = buffer + readIndex;
    std::memset(h, 0, Usbtmc::kHeaderSize);
    h[0] = Usbtmc::DEV_DEP_MSG_IN;
    h[1] = request->bTag;
    h[2] = static_cast<uint8_t>(~request->bTag);
    h[4] = static_cast<uint8_t>(payload);
    h[5] = static_cast<uint8_t>(payload >> 8);
    h[6] = static_cast<uint8_t>(payload >> 16);
    h[7] = static_cast<uint8_t>(payload >> 24);
    uint8_t attributes = eom ? Usbtmc::kEom : 0;
    if ((request->bmTransferAttributes & Usbtmc::kTermCharEnabled) && payload &&
        h[Usbtmc::kHeaderSize + payload - 1] == request->TermChar)
        attributes |= 0x02;
    h[8] = attributes;
    return total;
}
