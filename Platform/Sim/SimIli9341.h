// ILI9341 display controller with its 320 x 240 panel, on SPI2 and the chip-select, reset and
// data/command lines; the backlight is the board's pin beside it.
//
// The model takes the byte stream as the controller does: hardware and software reset, sleep in
// and out with the times the controller needs after them, display on and off, memory access
// control (row/column exchange and mirroring), pixel format, column and page address with the
// memory write that fills the window and wraps in it, 16-bit pixels high byte first. What a real
// controller would not take is recorded as a violation and has no effect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Sim::Ili9341
{
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

// The times the controller needs (ns).
inline constexpr uint64_t kResetSettleNs = 5'000'000;     // after a reset, before any command
inline constexpr uint64_t kSleepSettleNs = 5'000'000;     // after Sleep In or Out, before any command
inline constexpr uint64_t kSleepOutAfterNs = 120'000'000; // from a reset or Sleep In to Sleep Out
inline constexpr uint64_t kSleepInAfterNs = 120'000'000;  // from Sleep Out to Sleep In

struct Violation
{
    uint64_t timeNs;
    std::string what;
};

struct Status
{
    bool inReset = true;      // reset line low
    bool asleep = true;       // sleep mode (after a reset until Sleep Out)
    bool displayOn = false;   // Display On received (and no Display Off since)
    bool backlight = false;   // backlight pin high
    uint8_t memoryAccess = 0; // MADCTL
    uint8_t pixelFormat = 0x66;
    uint64_t framesDrawn = 0; // memory writes that changed the picture
    uint64_t pixelsWritten = 0;
    uint64_t bytes = 0;      // bytes received while selected
    uint64_t violations = 0; // all of them, also those no longer in the log
};

// Wires the model to the board (SPI2, its lines, the backlight pin). Called by the board's
// wiring; the model returns to its power-on state at every board configure.
void attach();

Status status();
// The most recent violations (the log keeps the last 200).
std::vector<Violation> violations();

// The panel as a person sees it: 320 x 240 RGB565, row by row, x to the right and y down; all
// dark while the backlight is off, the display is off or asleep, or the controller is in reset.
std::vector<uint16_t> screen();
// The frame memory in the same orientation, whatever the panel shows.
std::vector<uint16_t> frameMemory();
uint16_t pixel(int x, int y);
// Changes whenever what screen() shows may have changed.
std::string screenTag();
// Changes whenever the frame memory has changed.
std::string memoryTag();

// Power-on state: reset held, frame memory filled with the noise a panel shows at power-up.
void powerOn();
} // namespace Sim::Ili9341
