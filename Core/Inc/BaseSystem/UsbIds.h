// USB vendor and product id of the instrument: the device descriptor and the VISA resource text
// must name the same pair.
#pragma once

#include <cstdint>

inline constexpr uint16_t kUsbVendorId = 0x1209;
inline constexpr uint16_t kUsbProductId = 0x4711;
