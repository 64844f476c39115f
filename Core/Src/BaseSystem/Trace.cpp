#include "BaseSystem/Trace.h"

#include "BaseSystem/Clock.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Scratchpad.h"
#include "BoardPeripherals.h"
#include "HalCortex.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Trace
{
uint8_t Level = 5;
bool ColorsEnabled = true;
bool FlushQueueEnabled = true;
} // namespace Trace

namespace
{
constexpr uint32_t kSendTimeoutMs = 100;
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kReset = "\x1b[0m";
constexpr double kMaxDeltaMs = 9999.999;

uint64_t g_tStart = 0;
uint64_t g_tLast = 0;
bool g_timeStampsSet = false;

// Lines traced by an interrupt while the main context is sending wait here, whole, so that no
// line is cut into another. Lines that do not fit are dropped and counted.
constexpr unsigned kDeferredBytes = 2048;
char g_deferred[kDeferredBytes];
unsigned g_deferredLength = 0;
unsigned g_droppedLines = 0;
volatile bool g_sending = false;

void startTimeStamps()
{
    if (g_timeStampsSet)
        return;
    g_timeStampsSet = true;
    g_tStart = g_tLast = clockGetCurrentTime();
    if (ScratchpadIsBitValid(0))
        Trace::FlushQueueEnabled = ScratchpadReadBit(0, 1) != 0;
    if (ScratchpadIsNumberValid(0))
        Trace::Level = static_cast<uint8_t>(ScratchpadReadNumber(0, 1));
}

void transmit(const char* text, unsigned length)
{
    HAL_UART_Transmit(&huart3, reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(length),
                      kSendTimeoutMs);
}

void drainDeferred()
{
    for (;;)
    {
        char chunk[kDeferredBytes];
        unsigned length;
        {
            Hal::InterruptLock lock;
            length = g_deferredLength;
            std::memcpy(chunk, g_deferred, length);
            g_deferredLength = 0;
        }
        if (length == 0)
            return;
        transmit(chunk, length);
    }
}

// Sends a finished line, or defers it when it interrupted another line being sent.
void send(const char* text, unsigned length)
{
    {
        Hal::InterruptLock lock;
        if (g_sending)
        {
            if (g_deferredLength + length <= kDeferredBytes)
            {
                std::memcpy(g_deferred + g_deferredLength, text, length);
                g_deferredLength += length;
            }
            else
            {
                ++g_droppedLines;
            }
            return;
        }
        g_sending = true;
    }
    transmit(text, length);
    drainDeferred();
    g_sending = false;
}

// Formats into a buffer of kLineBufferSize; a line that does not fit is cut, keeping its end
// (colour reset and line end) so the terminal state stays sane.
unsigned formatLine(char* buffer, const char* prefix, const char* suffix, const char* head, const char* fmt,
                    va_list args)
{
    const char* tail = suffix;
    const size_t tailLength = std::strlen(suffix) + 2; // suffix + "\r\n"
    const size_t room = Trace::kLineBufferSize - tailLength - 1;
    int n = std::snprintf(buffer, room + 1, "%s%s", head, prefix);
    size_t used = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), room);
    n = std::vsnprintf(buffer + used, room + 1 - used, fmt, args);
    used = n < 0 ? used : std::min<size_t>(used + static_cast<size_t>(n), room);
    std::snprintf(buffer + used, Trace::kLineBufferSize - used, "%s\r\n", tail);
    return static_cast<unsigned>(used + tailLength);
}
} // namespace

namespace Trace
{
namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Trace",
                                     []
                                     {
                                         Level = 5;
                                         ColorsEnabled = true;
                                         FlushQueueEnabled = true;
                                         g_tStart = g_tLast = 0;
                                         g_timeStampsSet = false;
                                         g_deferredLength = 0;
                                         g_droppedLines = 0;
                                         g_sending = false;
                                     });
} // namespace
} // namespace Trace

void TraceInit()
{
    g_timeStampsSet = false;
    startTimeStamps();
}

void TraceTrace(unsigned level, const char* fmt, ...)
{
    if (level > Trace::Level)
        return;
    startTimeStamps();
    const uint64_t now = clockGetCurrentTime();
    double total;
    double delta;
    {
        Hal::InterruptLock lock;
        total = clockGetDifftimeMs(now, g_tStart);
        delta = clockGetDifftimeMs(now, g_tLast);
        if (delta > kMaxDeltaMs)
            delta = kMaxDeltaMs;
        if (delta < 0)
            delta = 0;
        g_tLast = now;
    }
    const bool colored = Trace::ColorsEnabled && (level == 3 || level == 4);
    const char* prefix = colored ? (level == 3 ? kRed : kCyan) : "";
    const char* suffix = colored ? kReset : "";

    char head[48];
    std::snprintf(head, sizeof head, "%9.2f ms (%8.2f ms)  ", total, delta);
    char line[Trace::kLineBufferSize];
    va_list args;
    va_start(args, fmt);
    const unsigned length = formatLine(line, prefix, suffix, head, fmt, args);
    va_end(args);
    send(line, length);
}

void TraceRaw(unsigned level, int /*direct*/, const char* fmt, ...)
{
    if (level > Trace::Level)
        return;
    startTimeStamps();
    char text[Trace::kLineBufferSize];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n <= 0)
        return;
    send(text, std::min<unsigned>(static_cast<unsigned>(n), sizeof text - 1));
}

void TraceFlushMessageQueue()
{
    if (!g_sending)
        drainDeferred();
}
