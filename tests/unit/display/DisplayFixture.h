// A board with the display brought up as the start-up does, and what a test needs to look at the
// panel: pixels, bytes on the bus, violations the controller model saw, and reference pictures.
#pragma once

#include "FirmwareTest.h"

#include <cstdint>
#include <string>

class DisplayTest : public FirmwareTest
{
protected:
    void SetUp() override;

    // The frame memory at screen coordinates.
    static uint16_t px(int x, int y);
    // Pixels of colour in the rectangle x0..x1, y0..y1 (inclusive).
    static int count(int x0, int y0, int x1, int y1, uint16_t colour);
    // Bytes sent on the display bus so far.
    static uint64_t spiBytes();
    static uint64_t violations();
    // Texts of the violations recorded since SetUp, one per line.
    static std::string violationTexts();

    // Compares the frame memory with tests/unit/display/ref/<name>.png; with the environment
    // variable VELIR_UPDATE_REFERENCE=1 it writes the reference instead. On a difference the
    // picture drawn goes beside the build (display-<name>.png) to look at.
    static void expectReference(const std::string& name);

private:
    static uint64_t s_violationsAtStart;
};
