#include "BaseSystem/TransmitFifo.h"

#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/StmAssert.h"

#include <cstring>

void TransmitFifo::Push(uint8_t* data, uint32_t length)
{
    StmAssert::Assert(length <= GetNumEmptyBytes() && writeIndex + length <= kSize, "TransmitFifo::Push",
                      __LINE__, "Fifo overrun", ERRH_FIFO_OVERRUN);
    if (length > GetNumEmptyBytes() || writeIndex + length > kSize)
        return; // assertions switched off: never write past the buffer
    if (writeIndex == 0)
        ScpiStatus::Stb.SetBit(ScpiStatus::StbMessageAvailable, true);
    std::memcpy(buffer + writeIndex, data, length);
    writeIndex += length;
}

uint8_t* TransmitFifo::pop(uint32_t n)
{
    StmAssert::Assert(n <= unsentBytes(), "TransmitFifo::pop", __LINE__, "Fifo underrun", ERRH_FIFO_UNDERRUN);
    if (n > unsentBytes())
        n = unsentBytes();
    uint8_t* first = buffer + readIndex;
    readIndex += n;
    if (readIndex == writeIndex)
    {
        readIndex = writeIndex = 0;
        ScpiStatus::Stb.ClearBit(ScpiStatus::StbMessageAvailable);
    }
    return first;
}

uint32_t TransmitFifo::unsentBytes() const
{
    StmAssert::Assert(writeIndex >= readIndex, "TransmitFifo::unsentBytes", __LINE__, "Fifo underrun",
                      ERRH_FIFO_INDICES);
    return writeIndex >= readIndex ? writeIndex - readIndex : 0;
}

uint32_t TransmitFifo::GetNumEmptyBytes() const
{
    return kSize - unsentBytes();
}

void TransmitFifo::Reset()
{
    writeIndex = readIndex = 0;
    ScpiStatus::Stb.ClearBit(ScpiStatus::StbMessageAvailable);
}
