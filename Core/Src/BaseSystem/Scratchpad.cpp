#include "BaseSystem/Scratchpad.h"

#include "BaseSystem/PowerOnState.h"
#include "BoardPeripherals.h"
#include "HalRtc.h"

namespace
{
constexpr unsigned kWords = RTC_BKP_NUMBER;
constexpr unsigned kBitValid = 1, kBits = 2, kNumberValid = 3, kNumbers = 4;

uint32_t g_copy[2][kWords];
bool g_loaded = false;

void load()
{
    if (g_loaded)
        return;
    for (unsigned i = 0; i < kWords; ++i)
        g_copy[0][i] = g_copy[1][i] = HAL_RTCEx_BKUPRead(&hrtc, i);
    g_loaded = true;
}

bool markerPresent()
{
    return g_copy[1][0] == Scratchpad::kMarker;
}

void writeBack()
{
    g_copy[1][0] = Scratchpad::kMarker;
    for (unsigned i = 0; i < kWords; ++i)
    {
        HAL_PWR_EnableBkUpAccess();
        HAL_RTCEx_BKUPWrite(&hrtc, i, g_copy[1][i]);
        HAL_PWR_DisableBkUpAccess();
    }
}

const uint32_t* copyOf(unsigned copy)
{
    return g_copy[copy == 0 ? 0 : 1];
}
} // namespace

namespace Scratchpad
{
namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Scratchpad", [] { g_loaded = false; });
} // namespace
} // namespace Scratchpad

bool ScratchpadIsBitValid(unsigned n)
{
    load();
    return n < Scratchpad::kBitSlots && markerPresent() && (g_copy[1][kBitValid] >> n & 1u);
}

uint32_t ScratchpadReadBit(unsigned n, unsigned copy)
{
    if (!ScratchpadIsBitValid(n))
        return 0;
    return copyOf(copy)[kBits] >> n & 1u;
}

void ScratchpadWriteBit(unsigned n, uint32_t value)
{
    if (n >= Scratchpad::kBitSlots)
        return;
    load();
    g_copy[1][kBitValid] |= 1u << n;
    if (value)
        g_copy[1][kBits] |= 1u << n;
    else
        g_copy[1][kBits] &= ~(1u << n);
    writeBack();
}

bool ScratchpadIsNumberValid(unsigned n)
{
    load();
    return n < Scratchpad::kNumberSlots && markerPresent() && (g_copy[1][kNumberValid] >> n & 1u);
}

uint32_t ScratchpadReadNumber(unsigned n, unsigned copy)
{
    if (!ScratchpadIsNumberValid(n))
        return 0;
    return copyOf(copy)[kNumbers + n];
}

void ScratchpadWriteNumber(unsigned n, uint32_t value)
{
    if (n >= Scratchpad::kNumberSlots)
        return;
    load();
    g_copy[1][kNumbers + n] = value;
    g_copy[1][kNumberValid] |= 1u << n;
    writeBack();
}
