// A board with the touch controller wired and started as the firmware's start-up does it, and
// main-loop passes of one millisecond each.
#pragma once

#include "BaseSystem/GUI/Touchscreen.h"
#include "FirmwareTest.h"
#include "SimTouch.h"

#include <vector>

class TouchTest : public FirmwareTest
{
protected:
    void SetUp() override;

    // One pass: a millisecond goes by, then the tap state of the pass.
    Touchscreen::tTapState pass();
    // Passes for ms; the tap states seen, each run of equal states once.
    std::vector<int> passes(double ms);
    // A press at (x, y) held for ms, then the passes until well after the release.
    std::vector<int> tap(unsigned x, unsigned y, double ms);

    unsigned long m_x = 0;
    unsigned long m_y = 0;
};

inline std::vector<Sim::Touch::Step> hold(unsigned x, unsigned y, double ms)
{
    return {{x, y, static_cast<uint64_t>(ms * 1e6)}};
}
