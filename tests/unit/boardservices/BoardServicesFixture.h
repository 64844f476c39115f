// A board brought up the way main does it, for the board-service tests.
#pragma once

#include "FirmwareTest.h"
#include "HalGpio.h"

#include <string>

class BoardServicesTest : public FirmwareTest
{
protected:
    static constexpr GpioPort kTouchPort = GPIOA;
    static constexpr unsigned kTouchPin = 8;

    void SetUp() override;
    // Peripheral configuration of main: DMA, watchdog (running from here on), timers, ADC, LED,
    // touch interrupt line.
    void bringUpLikeMain();
    // Lets ms pass with the core running: interrupts are served as they fall due (to the
    // millisecond), not only at the next seam call.
    void run(double ms);
    // Runs fn on the firmware thread when the simulated clock reaches now + ms.
    void at(double ms, std::function<void()> fn);
};

// Expects the text to occur in the haystack, with a readable failure.
#define EXPECT_CONTAINS(haystack, needle)                                                                    \
    EXPECT_NE(std::string(haystack).find(needle), std::string::npos) << "missing: " << (needle) << "\nin:\n" \
                                                                     << (haystack)
#define EXPECT_LACKS(haystack, needle)                                                                       \
    EXPECT_EQ(std::string(haystack).find(needle), std::string::npos)                                         \
        << "unexpected: " << (needle) << "\nin:\n"                                                           \
        << (haystack)
