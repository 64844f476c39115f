// The transmit FIFO of a remote channel: the main loop pushes a reply, the transport takes it.
#pragma once

#include <cstdint>

// Linear, not a ring: it starts again at offset 0 only once every stored byte has been taken, so
// a reply always lies in one piece. Holding unsent bytes sets status byte bit 4 (message
// available).
class TransmitFifo
{
public:
    static constexpr uint32_t kSize = 4000;

    TransmitFifo() = default;
    virtual void Push(uint8_t* data, uint32_t length);
    virtual ~TransmitFifo() = default;

    // The first unsent byte; takes n bytes.
    uint8_t* pop(uint32_t n);
    uint32_t unsentBytes() const;
    uint32_t GetNumEmptyBytes() const;
    void Reset();

    uint8_t buffer[kSize] = {};
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
};
