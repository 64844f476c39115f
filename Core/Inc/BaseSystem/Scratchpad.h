// The scratchpad: values kept across resets in the 20 RTC backup registers.
//
// Word 0 is the validity marker, word 1 the bit-valid mask, word 2 the bit values, word 3 the
// number-valid mask, words 4-19 the 16 number slots. Copy 0 is the contents found at start-up,
// copy 1 the current contents.
#pragma once

#include <cstdint>

namespace Scratchpad
{
inline constexpr uint32_t kMarker = 0x41784519;
inline constexpr unsigned kBitSlots = 32;
inline constexpr unsigned kNumberSlots = 16;

// Slots in use.
inline constexpr unsigned kBitTraceFlush = 0;
inline constexpr unsigned kNumberTraceLevel = 0;
inline constexpr unsigned kNumberRestartCounter = 1;
inline constexpr unsigned kNumberFaultCode = 2;
} // namespace Scratchpad

bool ScratchpadIsBitValid(unsigned n);
uint32_t ScratchpadReadBit(unsigned n, unsigned copy);
void ScratchpadWriteBit(unsigned n, uint32_t value);
bool ScratchpadIsNumberValid(unsigned n);
uint32_t ScratchpadReadNumber(unsigned n, unsigned copy);
void ScratchpadWriteNumber(unsigned n, uint32_t value);
