// USB vendor and product id of the instrument: the device descriptor and the VISA resource text
// must name the same pair.
//
// 0x1209 is the pid.codes vendor id; product 0x0001 is its test PID, free for private testing
// and never to be shipped. A product built for sale needs ids of its own.
#pragma once

#include <cstdint>

inline constexpr uint16_t kUsbVendorId = 0x1209;
inline constexpr uint16_t kUsbProductId = 0x0001;
