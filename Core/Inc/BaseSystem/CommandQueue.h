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
    bool empty() const { return writeIndex == readIndex; }
    // Only while nobody else uses the queue (construction, a fresh start).
    void clear();

    // From the receiving side, the interrupt included: every entry queued so far is dropped, and
    // entries queued later stay. The read index belongs to the main loop, so the drop is only
    // marked here; applyDiscard, on the main loop's side, carries it out.
    void discardQueued();
    // Main loop: skips what discardQueued marked. GetCommand does this before every take.
    void applyDiscard();

    volatile int32_t writeIndex;
    volatile int32_t readIndex;
    Entry entries[kSlots];

private:
    volatile int32_t discardMark = 0;
    volatile uint32_t discardRequests = 0;
    uint32_t discardsApplied = 0; // main loop only
};
