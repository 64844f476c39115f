#include "BaseSystem/CommandQueue.h"

#include "BaseSystem/Trace.h"

#include <cstring>

bool CCommandQueue::push_back(const uint8_t* data, uint32_t length, bool blockData)
{
    if (available() <= 1)
    {
        TraceTrace(3, "Command queue full");
        return false;
    }
    if (length > kMaxLength)
        length = kMaxLength;
    Entry& e = entries[writeIndex];
    std::memcpy(e.text, data, length);
    e.text[length] = 0;
    e.length = length;
    e.blockData = blockData;
    writeIndex = (writeIndex + 1) % kSlots;
    return true;
}

void CCommandQueue::pop_front()
{
    readIndex = (readIndex + 1) % kSlots;
}

uint32_t CCommandQueue::size() const
{
    return static_cast<uint32_t>((writeIndex - readIndex + kSlots) % kSlots);
}

void CCommandQueue::clear()
{
    writeIndex = 0;
    readIndex = 0;
}
