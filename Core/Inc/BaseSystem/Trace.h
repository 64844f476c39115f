// Diagnostic trace on the UART: one time-stamped line per event.
#pragma once

#include <cstdint>

namespace Trace
{
inline constexpr unsigned kLineBufferSize = 1024;

// Trace state (reachable for service tools and tests).
extern uint8_t Level;          // lines above this level are dropped
extern bool ColorsEnabled;     // colour escapes around level 3 and 4 lines
extern bool FlushQueueEnabled; // loaded from scratchpad bit 0
} // namespace Trace

// Levels: 2 start-up, 3 error (red), 4 highlight (cyan), 5 information, 6 verbose.
void TraceTrace(unsigned level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void TraceRaw(unsigned level, int direct, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void TraceInit();
void TraceFlushMessageQueue();

// The character output of the trace (UART3).
extern "C" int __io_putchar(int c);
