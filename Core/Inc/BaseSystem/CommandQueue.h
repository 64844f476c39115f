// The queue of complete commands of a remote channel: filled by the receive interrupt, emptied by
// the main loop.
#pragma once

#include <cstdint>

// Single-producer single-consumer ring of 20 slots, of which at most 19 are ever in use: the slot
// of the entry the main loop took last stays untouched until it takes the next one, so that entry
// can be parsed in place while the interrupt keeps queuing.
class CCommandQueue
{
public:
    static constexpr int32_t kSlots = 20;
    static constexpr uint32_t kTextSize = 204;
    static constexpr uint32_t kMaxLength = 200;

    struct Entry
    {
        uint8_t text[kTextSize]; // NUL-terminated
        uint32_t length;
        bool blockData; // raw bytes of a definite-length block, never a command of their own
    };

    CCommandQueue() { clear(); }

    // Copies a command into the next slot; false (and a trace) when the queue is full.
    bool push_back(const uint8_t* data, uint32_t length, bool blockData = false);
    Entry& front() { return entries[readIndex]; }
    void pop_front();
    uint32_t size() const;
    uint32_t available() const { return static_cast<uint32_t>(kSlots) - size(); }
    bool empty() const { return size() == 0; }
    void clear();

    volatile int32_t writeIndex;
    volatile int32_t readIndex;
    Entry entries[kSlots];
};
