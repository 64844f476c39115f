#include "BaseSystem/Trace.h"

#include "BaseSystem/Clock.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/ScpiParser/ExactDecimal.h"
#include "BaseSystem/Scratchpad.h"
#include "BoardPeripherals.h"
#include "HalCortex.h"
#include "HalTim.h"

#include <algorithm>
#include <array>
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
constexpr size_t kHeadRoom = 48; // the time stamps in front of a line, printf's longest included

uint64_t g_tStart = 0;
uint64_t g_tLast = 0;
bool g_timeStampsSet = false;

// Lines traced by an interrupt while the main context is sending wait here, whole, so that no
// line is cut into another. Lines that do not fit are dropped and counted.
constexpr unsigned kDeferredBytes = 2048;
char g_deferred[kDeferredBytes];
volatile unsigned g_deferredLength = 0;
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
    // Only interrupts add to it: when it reads empty here, nothing needs the lock.
    while (g_deferredLength != 0)
    {
        char chunk[kDeferredBytes];
        unsigned length;
        {
            Hal::InterruptLock lock;
            length = g_deferredLength;
            std::memcpy(chunk, g_deferred, length);
            g_deferredLength = 0;
        }
        transmit(chunk, length);
    }
}

// Sends a finished line, or defers it when it interrupted another line being sent. Interrupts
// nest in the main context: one that comes before the flag is set sends its own line whole
// before this one starts, so only the deferring needs the lock.
void send(const char* text, unsigned length)
{
    if (g_sending)
    {
        Hal::InterruptLock lock;
        if (g_deferredLength + length <= kDeferredBytes)
        {
            std::memcpy(g_deferred + g_deferredLength, text, length);
            g_deferredLength = g_deferredLength + length;
        }
        else
        {
            ++g_droppedLines;
        }
        return;
    }
    g_sending = true;
    transmit(text, length);
    drainDeferred();
    g_sending = false;
}

// Appends "%<width>.2f" of a time in counter ticks without the floating-point printf, which costs
// more than the rest of a line. False where rounding could differ from printf's (an exact tie or a
// value too large to tell): the caller then rounds the milliseconds as doubles, as printf does.
bool appendMs(char*& out, int64_t ticks, int width)
{
    constexpr uint64_t kTicksPerHundredth = Hal::kFreeRunningCounterHz / 100'000; // 10 us
    static_assert(Hal::kFreeRunningCounterHz % 100'000 == 0);
    if (ticks < 0 || ticks > (int64_t{1} << 50))
        return false;
    uint64_t hundredths = static_cast<uint64_t>(ticks) / kTicksPerHundredth;
    const uint64_t rest = static_cast<uint64_t>(ticks) - hundredths * kTicksPerHundredth;
    if (2 * rest == kTicksPerHundredth)
        return false;
    if (2 * rest > kTicksPerHundredth)
        ++hundredths;
    // Backwards from the last digit, two at a time: two decimals, the point, then at least one
    // digit; right-aligned in its width. A number that fits the width (the usual case; widths up to
    // 19) is written in place, a longer one behind a copy.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto write = [&](char* end)
    {
        char* d = end - 2;
        std::memcpy(d, kPairs + 2 * (hundredths % 100), 2);
        hundredths /= 100;
        *--d = '.';
        while (hundredths >= 100)
        {
            d -= 2;
            std::memcpy(d, kPairs + 2 * (hundredths % 100), 2);
            hundredths /= 100;
        }
        if (hundredths >= 10)
        {
            d -= 2;
            std::memcpy(d, kPairs + 2 * hundredths, 2);
        }
        else
        {
            *--d = static_cast<char>('0' + hundredths);
        }
        return d;
    };
    // Below 10^(width - 1) hundredths fit: "d.dd" is 4 characters.
    static constexpr auto kFits = []
    {
        std::array<uint64_t, 20> fits{};
        uint64_t p = 1;
        for (size_t w = 1; w < fits.size(); ++w, p *= 10)
            fits[w] = p;
        return fits;
    }();
    if (width >= 4 && width < static_cast<int>(kFits.size()) &&
        hundredths < kFits[static_cast<size_t>(width)])
    {
        char* const end = out + width;
        for (char* d = write(end); d > out;)
            *--d = ' ';
        out = end;
        return true;
    }
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* const d = write(end);
    for (int pad = width - static_cast<int>(end - d); pad > 0; --pad)
        *out++ = ' ';
    std::memcpy(out, d, static_cast<size_t>(end - d));
    out += end - d;
    return true;
}

// Appends "%<width>.2f" of value as printf writes it; false where the integer printer cannot.
bool appendFixed(char*& out, double value, int width)
{
    char digits[48];
    size_t length = 0;
    if (!printFixed(value, 2, digits, length))
        return false;
    for (int pad = width - static_cast<int>(length); pad > 0; --pad)
        *out++ = ' ';
    std::memcpy(out, digits, length);
    out += length;
    return true;
}

// The time stamps in front of every line: "%9.2f ms (%8.2f ms)  " of the time since the first
// line and since the previous one, the latter limited to 9999.999 ms.
unsigned formatHead(char* head, size_t size, uint64_t now, int64_t totalTicks, int64_t deltaTicks)
{
    // Below 9999 ms a gap is surely under the limit; only above it is the limit compared as it
    // always was, in milliseconds.
    constexpr int64_t kBelowLimitTicks = int64_t{Hal::kFreeRunningCounterHz} * 9999 / 1000;
    if (deltaTicks < 0)
        deltaTicks = 0;
    const bool limited = deltaTicks > kBelowLimitTicks &&
                         clockGetDifftimeMs(now, now - static_cast<uint64_t>(deltaTicks)) > kMaxDeltaMs;
    char* out = head;
    const bool exact = !limited && appendMs(out, totalTicks, 9) &&
                       (std::memcpy(out, " ms (", 5), out += 5, true) && appendMs(out, deltaTicks, 8);
    if (!exact)
    {
        // printf's own rounding of the milliseconds as doubles, with its digits written by the
        // integer printer where they fit.
        const double total = clockGetDifftimeMs(now, now - static_cast<uint64_t>(totalTicks));
        const double delta =
            limited ? kMaxDeltaMs : clockGetDifftimeMs(now, now - static_cast<uint64_t>(deltaTicks));
        out = head;
        if (appendFixed(out, total, 9) && (std::memcpy(out, " ms (", 5), out += 5, true) &&
            appendFixed(out, delta, 8))
        {
            std::memcpy(out, " ms)  ", 6);
            return static_cast<unsigned>(out + 6 - head);
        }
        const int n = std::snprintf(head, size, "%9.2f ms (%8.2f ms)  ", total, delta);
        return n < 0 ? 0 : std::min(static_cast<unsigned>(n), static_cast<unsigned>(size - 1));
    }
    std::memcpy(out, " ms)  ", 6);
    out += 6;
    return static_cast<unsigned>(out - head);
}

// printf for the conversions most lines use (%s, %c, %d, %i, %u with an optional l, and %%),
// without flags, width or precision; -1 for any other format, which vsnprintf then takes.
// Writes at most room bytes and returns how many.
int formatPlain(char* out, size_t room, const char* fmt, va_list args)
{
    size_t used = 0;
    auto put = [&](const char* text, size_t length)
    {
        length = std::min(length, room - used);
        std::memcpy(out + used, text, length);
        used += length;
    };
    auto putNumber = [&](unsigned long long value, bool negative)
    {
        char number[24];
        char* const end = number + sizeof number;
        char* d = end;
        do
        {
            *--d = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (negative)
            *--d = '-';
        // A few digits: copied one by one.
        while (d < end && used < room)
            out[used++] = *d++;
    };
    for (const char* f = fmt;;)
    {
        // The text between conversions is a few characters: copied as it is read.
        while (*f && *f != '%')
        {
            if (used < room)
                out[used++] = *f;
            ++f;
        }
        if (!*f)
            break;
        const bool isLong = f[1] == 'l';
        const char conversion = f[isLong ? 2 : 1];
        switch (conversion)
        {
        case '%':
            if (isLong)
                return -1;
            put("%", 1);
            break;
        case 's':
        {
            if (isLong)
                return -1;
            const char* arg = va_arg(args, const char*);
            if (!arg)
                return -1;
            put(arg, std::strlen(arg));
            break;
        }
        case 'c':
        {
            if (isLong)
                return -1;
            const char c = static_cast<char>(va_arg(args, int));
            put(&c, 1);
            break;
        }
        case 'd':
        case 'i':
        {
            const long long v = isLong ? va_arg(args, long) : va_arg(args, int);
            putNumber(v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v),
                      v < 0);
            break;
        }
        case 'u':
            putNumber(isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned), false);
            break;
        default:
            return -1;
        }
        f += isLong ? 3 : 2;
    }
    return static_cast<int>(used);
}

// Formats the line behind its time stamps (headLength bytes already at the start of buffer, one
// of kLineBufferSize); a line that does not fit is cut, keeping its end (colour reset and line
// end) so the terminal state stays sane.
unsigned formatLine(char* buffer, unsigned headLength, const char* prefix, const char* suffix,
                    const char* fmt, va_list args)
{
    // Prefix and suffix are a few characters of colour, or none: copied in place.
    size_t suffixLength = 0;
    while (suffix[suffixLength])
        ++suffixLength;
    const size_t tailLength = suffixLength + 2; // suffix + "\r\n"
    const size_t room = Trace::kLineBufferSize - tailLength - 1;
    size_t used = headLength;
    for (; *prefix && used < room; ++prefix)
        buffer[used++] = *prefix;
    va_list plainArgs;
    va_copy(plainArgs, args);
    int n = formatPlain(buffer + used, room - used, fmt, plainArgs);
    va_end(plainArgs);
    if (n < 0)
        n = std::vsnprintf(buffer + used, room + 1 - used, fmt, args);
    used = n < 0 ? used : std::min<size_t>(used + static_cast<size_t>(n), room);
    for (size_t i = 0; i < suffixLength; ++i)
        buffer[used + i] = suffix[i];
    buffer[used + suffixLength] = '\r';
    buffer[used + suffixLength + 1] = '\n';
    buffer[used + suffixLength + 2] = '\0';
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
    uint64_t now;
    int64_t totalTicks;
    int64_t deltaTicks;
    {
        // The clock read and the previous line's time under one lock: no interrupt's line can
        // come between them and leave this one a negative gap.
        Hal::InterruptLock lock;
        now = clockGetCurrentTime();
        totalTicks = static_cast<int64_t>(now - g_tStart);
        deltaTicks = static_cast<int64_t>(now - g_tLast);
        g_tLast = now;
    }
    const bool colored = Trace::ColorsEnabled && (level == 3 || level == 4);
    const char* prefix = colored ? (level == 3 ? kRed : kCyan) : "";
    const char* suffix = colored ? kReset : "";

    char line[Trace::kLineBufferSize];
    const unsigned headLength = formatHead(line, kHeadRoom, now, totalTicks, deltaTicks);
    va_list args;
    va_start(args, fmt);
    const unsigned length = formatLine(line, headLength, prefix, suffix, fmt, args);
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
