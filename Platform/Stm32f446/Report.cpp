// The polled report line on the trace UART, for the paths that cannot use the firmware's trace.
#include "Registers/Bus.h"
#include "Registers/Rcc.h"
#include "Target.h"

namespace Target
{
namespace
{
void putByte(uint8_t byte)
{
    Reg::Usart& u = Reg::usart3();
    // Bounded by turns, not time: the tick may be stopped here.
    for (uint32_t turns = 0; turns < 200'000 && !(u.SR & Reg::UsartBits::kTxEmpty); ++turns)
    {
    }
    u.DR = byte;
}

void ensureUartRunning()
{
    Reg::Usart& u = Reg::usart3();
    if (u.CR1 & Reg::UsartBits::kEnable)
        return;
    Reg::rcc().APB1ENR = Reg::rcc().APB1ENR | Reg::RccBits::kUsart3;
    routePin(BoardMap::Trace::kTx);
    u.BRR = ClockTree::usartBrr(clocks().pclk1, BoardMap::Trace::kBaudRate).value_or(0x8B);
    u.CR1 = Reg::UsartBits::kEnable | Reg::UsartBits::kTxEnable;
}
} // namespace

void reportText(const char* text)
{
    ensureUartRunning();
    for (; *text; ++text)
        putByte(static_cast<uint8_t>(*text));
}

void reportHex(const char* label, uint32_t value)
{
    char digits[11] = {'0', 'x'};
    for (int i = 0; i < 8; ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xF];
    digits[10] = 0;
    reportText(label);
    reportText(digits);
}

void reportDecimal(const char* label, uint32_t value)
{
    char digits[11];
    char* p = digits + sizeof digits;
    *--p = 0;
    do
    {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    reportText(label);
    reportText(p);
}
} // namespace Target
