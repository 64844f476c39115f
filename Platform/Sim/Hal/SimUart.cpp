#include "SimUart.h"
#include "HalUart.h"
#include "SimBoard.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace
{
struct UartState
{
    std::mutex mutex;
    FILE* sink = stderr;
    bool capture = false;
    bool failTransmit = false;
    std::string captured;
    std::string partialLine;
    std::deque<std::string> lines;
};

constexpr size_t kRecentLines = 500;

UartState& uart()
{
    static UartState state;
    return state;
}
} // namespace

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart)
{
    Sim::serviceInterrupts();
    return huart && huart->Instance == Peripheral::USART3 ? HAL_OK : HAL_ERROR;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* data, uint16_t size, uint32_t)
{
    Sim::serviceInterrupts();
    if (!huart || huart->Instance != Peripheral::USART3 || (!data && size))
        return HAL_ERROR;
    UartState& u = uart();
    std::lock_guard lock(u.mutex);
    if (u.failTransmit)
        return HAL_TIMEOUT;
    if (u.sink)
    {
        std::fwrite(data, 1, size, u.sink);
        std::fflush(u.sink);
    }
    if (u.capture)
        u.captured.append(reinterpret_cast<const char*>(data), size);
    // Line by line, not byte by byte: the trace sends a whole line at a time. The oldest line's
    // buffer is taken for the next one, so that a full history allocates nothing more.
    const char* at = reinterpret_cast<const char*>(data);
    const char* const end = at + size;
    while (at < end)
    {
        const char* const newline =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* const stop = newline ? newline : end;
        const size_t room = u.partialLine.size() < 4096 ? 4096 - u.partialLine.size() : 0;
        u.partialLine.append(at, std::min(static_cast<size_t>(stop - at), room));
        if (!newline)
            break;
        if (!u.partialLine.empty() && u.partialLine.back() == '\r')
            u.partialLine.pop_back();
        std::string next;
        if (u.lines.size() >= kRecentLines)
        {
            next = std::move(u.lines.front());
            u.lines.pop_front();
            next.clear();
        }
        u.lines.push_back(std::move(u.partialLine));
        u.partialLine = std::move(next);
        at = newline + 1;
    }
    return HAL_OK;
}

namespace Sim::Uart
{
void setSink(FILE* sink)
{
    std::lock_guard lock(uart().mutex);
    uart().sink = sink;
}

void setCapture(bool enabled)
{
    std::lock_guard lock(uart().mutex);
    uart().capture = enabled;
    uart().captured.clear();
}

std::string takeCaptured()
{
    std::lock_guard lock(uart().mutex);
    std::string out;
    out.swap(uart().captured);
    return out;
}

std::vector<std::string> recentLines(size_t count)
{
    std::lock_guard lock(uart().mutex);
    const auto& lines = uart().lines;
    const size_t first = lines.size() > count ? lines.size() - count : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()};
}

void setFailTransmit(bool fail)
{
    std::lock_guard lock(uart().mutex);
    uart().failTransmit = fail;
}
} // namespace Sim::Uart
