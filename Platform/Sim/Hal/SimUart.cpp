#include "SimUart.h"
#include "HalUart.h"
#include "SimBoard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
constexpr size_t kRecentLines = 500;
constexpr size_t kUsualLineBytes = 160;

// The firmware thread sends a line at a time and the control API reads now and then: a lock
// that costs next to nothing when nobody else holds it.
class SpinLock
{
public:
    void lock()
    {
        while (m_held.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { m_held.clear(std::memory_order_release); }

private:
    std::atomic_flag m_held = ATOMIC_FLAG_INIT;
};

struct UartState
{
    SpinLock mutex;
    FILE* sink = stderr;
    bool capture = false;
    bool failTransmit = false;
    std::string captured;
    // The last complete lines and the one being received, in a ring whose slots keep their
    // buffers: a full history allocates nothing more.
    std::array<std::string, kRecentLines + 1> lines;
    size_t receiving = 0; // slot of the line being received
    size_t complete = 0;  // complete lines held, at most kRecentLines

    UartState()
    {
        // Room for a usual trace line in every slot from the start, not first as lines arrive.
        for (std::string& line : lines)
            line.reserve(kUsualLineBytes);
    }
};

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
    // Line by line, not byte by byte: the trace sends a whole line at a time.
    const char* at = reinterpret_cast<const char*>(data);
    const char* const end = at + size;
    while (at < end)
    {
        const char* const newline =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* const stop = newline ? newline : end;
        std::string& line = u.lines[u.receiving];
        const size_t room = line.size() < 4096 ? 4096 - line.size() : 0;
        line.append(at, std::min(static_cast<size_t>(stop - at), room));
        if (!newline)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        u.receiving = (u.receiving + 1) % u.lines.size();
        u.lines[u.receiving].clear();
        if (u.complete < kRecentLines)
            ++u.complete;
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
    const UartState& u = uart();
    const size_t n = std::min(count, u.complete);
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t back = n; back > 0; --back)
        out.push_back(u.lines[(u.receiving + u.lines.size() - back) % u.lines.size()]);
    return out;
}

void setFailTransmit(bool fail)
{
    std::lock_guard lock(uart().mutex);
    uart().failTransmit = fail;
}
} // namespace Sim::Uart
