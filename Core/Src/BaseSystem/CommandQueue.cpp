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
    discardMark = 0;
    discardsApplied = discardRequests;
}

void CCommandQueue::discardQueued()
{
    discardMark = writeIndex;
    discardRequests = discardRequests + 1; // after the mark: the main loop reads them in turn
}

void CCommandQueue::applyDiscard()
{
    const uint32_t requests = discardRequests;
    if (requests == discardsApplied)
        return;
    discardsApplied = requests;
    const int32_t mark = discardMark;
    const int32_t read = readIndex;
    // Forward only: an entry queued after the mark may have been taken already.
    const int32_t toMark = (mark - read + kSlots) % kSlots;
    const int32_t queued = (writeIndex - read + kSlots) % kSlots;
    if (toMark <= queued)
        readIndex = mark;
}
