#include "Ili9341.h"

#include "BaseSystem/PowerOnState.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "HalTick.h"

#include <initializer_list>

volatile uint32_t TxCplt = 0;

namespace
{
using BoardMap::Display::kChipSelect;
using BoardMap::Display::kDataCommand;
using BoardMap::Display::kReset;

constexpr uint32_t kTransmitTimeoutMs = 255;
// A DMA transfer of the largest block (640 bytes) takes well under a millisecond; one that has not
// ended after this is given up rather than waited for forever.
constexpr uint32_t kDmaTimeoutMs = 50;
// The controller takes no command for 5 ms after Sleep In or Sleep Out, and needs 120 ms between
// the two.
constexpr uint32_t kSleepSettleMs = 5;
constexpr uint32_t kSleepSpacingMs = 120;

// Column and page ranges sent last. Invalid after init, sleep and wake-up: the memory write the
// cache relies on is no longer open then, so the next window goes out whole.
struct AddressWindow
{
    bool valid = false;
    uint16_t lastXstart = 0, lastXend = 0, lastYstart = 0, lastYend = 0;
};
AddressWindow g_window;
uint32_t g_lastSleepChangeTick = 0;
bool g_sleepChangeSeen = false;

PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Ili9341",
                                     []
                                     {
                                         g_window = AddressWindow{};
                                         g_lastSleepChangeTick = 0;
                                         g_sleepChangeSeen = false;
                                         TxCplt = 0;
                                     });

void line(const BoardMap::Pin& pin, bool high)
{
    HAL_GPIO_WritePin(pin.port, pin.mask(), high ? GPIO_PIN_SET : GPIO_PIN_RESET);
}

void sendCommandWithData(uint8_t command, std::initializer_list<uint8_t> data)
{
    LCD_WriteCommand(command);
    line(kDataCommand, true);
    for (uint8_t byte : data)
        Spi_transmitByte(byte);
}

void sendRange(uint8_t command, uint16_t start, uint16_t end)
{
    LCD_WriteCommand(command);
    const uint8_t bytes[4] = {static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start),
                              static_cast<uint8_t>(end >> 8), static_cast<uint8_t>(end)};
    LCD_WriteData(bytes, sizeof bytes);
}

// Sleep In and Sleep Out: at least 120 ms after the previous one, and 5 ms of quiet after it.
void changeSleepMode(uint8_t command)
{
    if (g_sleepChangeSeen)
    {
        const uint32_t since = HAL_GetTick() - g_lastSleepChangeTick;
        if (since < kSleepSpacingMs)
            delay(kSleepSpacingMs - since);
    }
    LCD_WriteCommand(command);
    g_lastSleepChangeTick = HAL_GetTick();
    g_sleepChangeSeen = true;
    g_window.valid = false;
    delay(kSleepSettleMs);
}
} // namespace

uint8_t Spi_transmitByte(uint8_t byte)
{
    line(kChipSelect, false);
    HAL_SPI_Transmit(&hspi2, &byte, 1, kTransmitTimeoutMs);
    line(kChipSelect, true);
    return 0; // the controller's read line is not wired
}

void Spi_transmit(const uint8_t* buffer, uint16_t length)
{
    line(kChipSelect, false);
    HAL_SPI_Transmit(&hspi2, buffer, length, kTransmitTimeoutMs);
    line(kChipSelect, true);
}

void Spi_transmitDma(const uint8_t* buffer, uint16_t length)
{
    if (length == 0)
        return;
    TxCplt = 0;
    if (HAL_SPI_Transmit_DMA(&hspi2, buffer, length) != HAL_OK)
        return; // no transfer runs, so none will complete
    // The flag is tested with interrupts masked: a completion between the test and the wait would
    // otherwise leave the core asleep until some later interrupt.
    const uint32_t start = HAL_GetTick();
    for (;;)
    {
        Hal::InterruptLock lock;
        if (TxCplt || HAL_GetTick() - start > kDmaTimeoutMs)
            return;
        Hal::waitForInterrupt();
    }
}

void HAL_SPI_TxCpltCallback(SPI_HandleTypeDef*)
{
    TxCplt = 1;
}

void delay(uint32_t ms)
{
    HAL_Delay(ms);
}

void LCD_WriteCommand(uint8_t command)
{
    line(kDataCommand, false);
    Spi_transmitByte(command);
}

void LCD_WriteData(const uint8_t* buffer, uint16_t length)
{
    line(kDataCommand, true);
    Spi_transmit(buffer, length);
}

void LCD_SetAddressWindow(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    // The memory write of the previous operation stays open when neither range changes, and every
    // operation writes exactly the pixels of its window, so the next pixels start again at the
    // window's first pixel.
    bool sent = false;
    if (!g_window.valid || x0 != g_window.lastXstart || x1 != g_window.lastXend)
    {
        sendRange(Ili9341Cmd::ColumnAddressSet, x0, x1);
        g_window.lastXstart = x0;
        g_window.lastXend = x1;
        sent = true;
    }
    if (!g_window.valid || y0 != g_window.lastYstart || y1 != g_window.lastYend)
    {
        sendRange(Ili9341Cmd::PageAddressSet, y0, y1);
        g_window.lastYstart = y0;
        g_window.lastYend = y1;
        sent = true;
    }
    if (sent)
        LCD_WriteCommand(Ili9341Cmd::MemoryWrite);
    g_window.valid = true;
}

void LCD_BeginPixels()
{
    line(kChipSelect, false);
    line(kDataCommand, true);
}

void LCD_EndPixels()
{
    line(kChipSelect, true);
}

void LCD_Init()
{
    g_window.valid = false;
    line(kReset, true);
    delay(500);
    line(kReset, false);
    delay(500);
    line(kReset, true);
    delay(500);

    LCD_WriteCommand(Ili9341Cmd::SoftwareReset);
    delay(1000);
    sendCommandWithData(0xCB, {0x39, 0x2C, 0x00, 0x34, 0x02});    // power control A
    sendCommandWithData(0xCF, {0x00, 0xC1, 0x30});                // power control B
    sendCommandWithData(0xE8, {0x85, 0x00, 0x78});                // driver timing control A
    sendCommandWithData(0xEA, {0x00, 0x00});                      // driver timing control B
    sendCommandWithData(0xED, {0x64, 0x03, 0x12, 0x81});          // power-on sequence control
    sendCommandWithData(0xF7, {0x20});                            // pump ratio control
    sendCommandWithData(0xC0, {0x23});                            // power control 1
    sendCommandWithData(0xC1, {0x10});                            // power control 2
    sendCommandWithData(0xC5, {0x3E, 0x28});                      // VCOM control 1
    sendCommandWithData(0xC7, {0x86});                            // VCOM control 2
    sendCommandWithData(Ili9341Cmd::MemoryAccessControl, {0x48}); // portrait, BGR
    sendCommandWithData(Ili9341Cmd::PixelFormatSet, {0x55});      // 16 bits per pixel
    sendCommandWithData(0xB1, {0x00, 0x18});                      // frame rate control
    sendCommandWithData(0xB6, {0x08, 0x82, 0x27});                // display function control
    sendCommandWithData(0xF2, {0x00});                            // 3-gamma function off
    sendCommandWithData(0x26, {0x01});                            // gamma curve 1
    sendCommandWithData(0xE0, {0x0F, 0x31, 0x2B, 0x0C, 0x0E, 0x08, 0x4E, 0xF1, 0x37, 0x07, 0x10, 0x03, 0x0E,
                               0x09, 0x00}); // positive gamma
    sendCommandWithData(0xE1, {0x00, 0x0E, 0x14, 0x03, 0x11, 0x07, 0x31, 0xC1, 0x48, 0x08, 0x0F, 0x0C, 0x31,
                               0x36, 0x0F}); // negative gamma
    LCD_WriteCommand(Ili9341Cmd::SleepOut);
    delay(120);
    LCD_WriteCommand(Ili9341Cmd::DisplayOn);
    sendCommandWithData(0xB6, {0x00, 0x62});
    sendCommandWithData(Ili9341Cmd::MemoryAccessControl, {0x28}); // row/column exchange, BGR: landscape
    delay(20);
    LCD_WriteCommand(Ili9341Cmd::SleepOut);
    delay(120);
    LCD_WriteCommand(Ili9341Cmd::DisplayOn);
    g_lastSleepChangeTick = HAL_GetTick();
    g_sleepChangeSeen = true;
    g_window.valid = false;
}

void LCD_Sleep()
{
    changeSleepMode(Ili9341Cmd::SleepIn);
}

void LCD_WakeUp()
{
    changeSleepMode(Ili9341Cmd::SleepOut);
}
