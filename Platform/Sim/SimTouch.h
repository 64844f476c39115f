// Model of the FT6336 capacitive touch controller on I2C1 (address 0x70, 0x38 in 7 bits), with
// its reset line on PC5 and its interrupt line on PC8 (EXTI line 8).
//
// The panel is mounted turned: a point at screen (x, y) (x right, y down, as drawn) is the raw
// panel point (y, 319 - x). The controller scans while a finger is down and publishes a report
// every kReportPeriodNs: touch status (register 2, number of points) and the first point (registers
// 3-6: event flag and X high nibble, X low, touch id and Y high nibble, Y low); after the lift one
// more report with status 0 and the last point. In trigger mode (its default, register 0xA4 = 1)
// every report pulses the interrupt line low; in polling mode (0xA4 = 0) the line stays low while
// a point is reported. Held in reset, and until kStartupNs after the reset is released, it does
// not acknowledge its address, keeps its registers cleared and reports nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sim::Touch
{
inline constexpr uint8_t kAddress8 = 0x70;
inline constexpr unsigned kScreenWidth = 320;
inline constexpr unsigned kScreenHeight = 240;
inline constexpr uint64_t kReportPeriodNs = 10'000'000;
inline constexpr uint64_t kInterruptPulseNs = 100'000;
inline constexpr uint64_t kStartupNs = 300'000'000;
// A shorter low pulse on the reset line does not reset the controller.
inline constexpr uint64_t kMinResetPulseNs = 5'000'000;

// Finger operations at screen coordinates, on the firmware thread (the control API posts them).
void press(unsigned x, unsigned y);
void move(unsigned x, unsigned y);
void release();

// A press at the first point, then each point held for its time in turn, then the lift. Every
// step is scheduled on the simulated clock; returns the id of the gesture.
struct Step
{
    unsigned x = 0;
    unsigned y = 0;
    uint64_t holdNs = 0;
};
uint64_t startGesture(const std::vector<Step>& steps);

// What the firmware has read of a gesture. Safe from any thread.
struct Delivery
{
    bool lifted = false;      // the lift was reported
    bool pressRead = false;   // a read of the status register saw the point
    bool releaseRead = false; // after the lift a read of the status register saw no point
    bool superseded = false;  // another gesture started, or the board was reset, before that
};
Delivery delivery(uint64_t gesture);
// Waits on the host clock until the gesture's release has been read or the time is up.
Delivery waitForRelease(uint64_t gesture, int timeoutMs);

struct State
{
    bool fingerDown = false;
    unsigned x = 0, y = 0; // screen coordinates of the finger (last one when lifted)
    bool inReset = false;
    bool ready = false; // started and acknowledging
    bool triggerMode = true;
    uint64_t reports = 0;
    uint64_t interrupts = 0; // falling edges of the interrupt line
    uint64_t statusReads = 0;
    uint64_t gestures = 0;
};
State state();

// The raw panel point of a screen point.
void screenToRaw(unsigned x, unsigned y, unsigned& rawX, unsigned& rawY);

// Wires the controller to I2C1 and its reset line; called by the bus when the board comes up.
void attachToBus();
} // namespace Sim::Touch
