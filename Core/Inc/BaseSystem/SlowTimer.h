// The slow timers (busy timer, watchdog pet timer) count with prescaler 8399; their period in
// counts is seconds × 10 000 − 1.
#pragma once

#include <cstdint>

namespace SlowTimer
{
inline constexpr uint32_t kPrescaler = 8399;

// The auto-reload value for a period of seconds, kept inside the 16-bit counter (1 to 65536
// counts) rather than letting an out-of-range time wrap.
inline uint32_t periodFor(double seconds)
{
    double counts = seconds * 10000.0;
    if (!(counts >= 1.0)) // also catches NaN
        counts = 1.0;
    if (counts > 65536.0)
        counts = 65536.0;
    return static_cast<uint32_t>(counts) - 1u;
}
} // namespace SlowTimer
