// ILI9341 display controller on SPI2: the SPI layer (single bytes, blocking blocks, DMA blocks)
// and the controller commands (initialisation, address window, sleep and wake-up).
//
// The controller runs in landscape (row/column exchange): x 0..319 is the column address, y 0..239
// the page address. Pixels are RGB565, high byte first on the wire.
#pragma once

#include <cstdint>

inline constexpr int16_t LCD_WIDTH = 320;
inline constexpr int16_t LCD_HEIGHT = 240;

// Controller commands this driver sends.
namespace Ili9341Cmd
{
inline constexpr uint8_t SoftwareReset = 0x01;
inline constexpr uint8_t SleepIn = 0x10;
inline constexpr uint8_t SleepOut = 0x11;
inline constexpr uint8_t DisplayOn = 0x29;
inline constexpr uint8_t ColumnAddressSet = 0x2A;
inline constexpr uint8_t PageAddressSet = 0x2B;
inline constexpr uint8_t MemoryWrite = 0x2C;
inline constexpr uint8_t MemoryAccessControl = 0x36;
inline constexpr uint8_t PixelFormatSet = 0x3A;
} // namespace Ili9341Cmd

// --- SPI layer ----------------------------------------------------------------------------------
// One byte in a chip-select cycle of its own; returns the byte received meanwhile.
uint8_t Spi_transmitByte(uint8_t byte);
// A blocking transfer in a chip-select cycle of its own.
void Spi_transmit(const uint8_t* buffer, uint16_t length);
// A DMA transfer; returns when it has ended. Chip select is the caller's: it is held low around a
// series of transfers.
void Spi_transmitDma(const uint8_t* buffer, uint16_t length);
void delay(uint32_t ms);
// Set by the transmit-complete interrupt, cleared before each DMA transfer.
extern volatile uint32_t TxCplt;

// --- controller layer ---------------------------------------------------------------------------
void LCD_WriteCommand(uint8_t command);
// Parameter or pixel bytes: data/command line high, one blocking transfer.
void LCD_WriteData(const uint8_t* buffer, uint16_t length);
// Column range x0..x1 and page range y0..y1 (inclusive) for the pixels that follow; ranges that
// equal the ones sent last are not sent again (see the source).
void LCD_SetAddressWindow(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
// Chip select low and data/command high: what follows are pixel bytes. LCD_EndPixels ends it.
void LCD_BeginPixels();
void LCD_EndPixels();
void LCD_Init();
void LCD_Sleep();
void LCD_WakeUp();
